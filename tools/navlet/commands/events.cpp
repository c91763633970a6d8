// SPDX-License-Identifier: MIT
// navlet events: the chip's motion events as they come, one line each, from
// the motion event reader on the chip's INT pin.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "commands.hpp"
#include "drain.hpp"
#include "exit_codes.hpp"
#include "numbers.hpp"
#include "session.hpp"
#include "standard_output.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;
using navletlib::MotionEvent;

// Prints the chip's motion events as lines of seconds since the start and the event's name.
// `runEvents` has a table that ties each option to its default, its range and the call that
// configures the device; the values are checked against it before the link opens. The events asked
// for are then configured and enabled, and only after that does the reader start. Its callback
// just puts events into `queue`; `drain` takes them out and the lambda given to it writes them.
// The queue and the device must outlive the reader, which the `Stop` guard at the end sees to.
struct Event {
    MotionEvent kind;
    std::int64_t stampNs;
};

const char* nameOf(MotionEvent e) {
    switch (e) {
        case MotionEvent::GyroAnyMotion:
            return "gyro-any-motion";
        case MotionEvent::GyroHighRate:
            return "high-rate";
        case MotionEvent::AccelHighG:
            return "high-g";
        case MotionEvent::AccelAnyMotion:
            return "any-motion";
        case MotionEvent::AccelNoMotion:
            return "no-motion";
    }
    // Reached by a value that is none of the named enumerators; with no `default`, compilers can
    // warn when a new one is not handled.
    return "unknown";
}

/// "A" or "A,B" as two numbers; B keeps `second` when left out.
std::optional<std::pair<double, double>> pairOf(const std::string& text, double second) {
    const auto comma = text.find(',');
    // Without a comma `substr(0, npos)` is the whole text, so `500` with a `second` of 2 gives 500
    // and 2, and `500,4` gives 500 and 4.
    const auto first = parseReal(text.substr(0, comma));
    if (!first)
        return std::nullopt;
    if (comma == std::string::npos)
        return std::pair{*first, second};
    const auto other = parseReal(text.substr(comma + 1));
    if (!other)
        return std::nullopt;
    return std::pair{*first, *other};
}

/// One event asked for on the command line: its option, its value's form,
/// and how it configures the device.
struct Request {
    const char* option;
    const char* form;
    // A reference into the caller's options, so a `Request` must not outlive them.
    const std::optional<std::string>& text;
    double secondDefault;
    /// The range of the second number the chip takes, as the help gives it
    /// (others are checked by the library).
    std::optional<std::pair<double, double>> secondRange;
    MotionEvent event;
    void (*apply)(navletlib::BNO055&, double, double);
};

std::uint8_t samples(double n) {
    // Out of range stays out of range for the library's check.
    return n >= 0 && n <= 255 && n == static_cast<double>(static_cast<int>(n))
               ? static_cast<std::uint8_t>(n)
               : 0;
}

std::uint16_t seconds(double s) {
    // The range test comes first because casting a double that `int` cannot hold is undefined. 30
    // stays 30; 2.5, -1 and 70000 give 0.
    return s >= 0 && s <= 65535 && s == static_cast<double>(static_cast<int>(s))
               ? static_cast<std::uint16_t>(s)
               : 0;
}

}  // namespace

int runEvents(const BusOptions& bus, const EventsOptions& options, Session& session) {
    // Being stopped is a normal end here: `kExitOk` and an empty message.
    session.setInterruptedExit(kExitOk, "");

    // Default-made configurations: their fields fill in a second number left out, and `am` and
    // `hg` also serve when no event is asked for.
    const navletlib::AnyMotionConfig am;
    const navletlib::NoMotionConfig nm;
    const navletlib::HighGConfig hg;
    const navletlib::GyroAnyMotionConfig gam;
    const navletlib::GyroHighRateAxis hr;
    // The order matters: entries 0 and 2 are picked by index below as the default events.
    const std::array<Request, 5> all{{
        {"--any-motion", "MG[,SAMPLES]", options.anyMotion, double(am.duration_samples),
         std::nullopt, MotionEvent::AccelAnyMotion,
         [](navletlib::BNO055& d, double mg, double n) {
             d.setAnyMotion({mg, samples(n), {}});
         }},
        {"--no-motion", "MG[,S]", options.noMotion, double(nm.duration), std::nullopt,
         MotionEvent::AccelNoMotion,
         [](navletlib::BNO055& d, double mg, double s) {
             d.setNoMotion({navletlib::NoMotionKind::NoMotion, mg, seconds(s), {}});
         }},
        {"--high-g", "MG[,MS]", options.highG, hg.duration_ms, std::pair{2.0, 512.0},
         MotionEvent::AccelHighG,
         [](navletlib::BNO055& d, double mg, double ms) {
             d.setHighG({mg, ms, {}});
         }},
        {"--gyro-any-motion", "DPS[,SAMPLES]", options.gyroAnyMotion, double(gam.slope_samples),
         std::nullopt, MotionEvent::GyroAnyMotion,
         [](navletlib::BNO055& d, double dps, double n) {
             d.setGyroAnyMotion(
                 {dps, samples(n), navletlib::GyroAnyMotionConfig{}.awake_samples, {}});
         }},
        {"--high-rate", "DPS[,MS]", options.highRate, hr.duration_ms, std::pair{2.5, 640.0},
         MotionEvent::GyroHighRate,
         [](navletlib::BNO055& d, double dps, double ms) {
             const navletlib::GyroHighRateAxis axis{dps, ms};
             d.setGyroHighRate({axis, axis, axis, {}});
         }},
    }};
    // Checked before the chip starts: the form of each value.
    std::vector<std::pair<const Request*, std::pair<double, double>>> asked;
    for (const Request& r : all) {
        if (!r.text)
            continue;
        const auto values = pairOf(*r.text, r.secondDefault);
        if (!values) {
            complain(std::string(r.option) + " " + (r.text->empty() ? "''" : *r.text) +
                     ": expected " + r.form);
            return kExitUsage;
        }
        // Applied to the number in use, e.g. `--high-g 2000,600` is refused because 600 is above
        // 512. An option without a range here passes on to the library's check.
        if (r.secondRange &&
            (values->second < r.secondRange->first || values->second > r.secondRange->second)) {
            char range[64];
            std::snprintf(range, sizeof range, ": MS is from %g to %g", r.secondRange->first,
                          r.secondRange->second);
            complain(std::string(r.option) + " " + *r.text + range);
            return kExitUsage;
        }
        // Points into `all`, a local array that stays put until the function returns.
        asked.emplace_back(&r, *values);
    }
    const auto irqLine = parseIrqLine(options.irq);
    if (!options.irq.empty() && !irqLine) {
        complain("--irq " + options.irq +
                 ": expected CHIP:LINE with a line number, or a line name");
        return kExitUsage;
    }
    if (bus.virtualChip() && options.gpio >= 0) {
        complain("--gpio: the built-in virtual chip's INT pin is on /dev/gpiochip0; use --irq");
        return kExitUsage;
    }
    if (!bus.virtualChip() && options.irq.empty() && options.gpio < 0) {
        complain("events needs the chip's INT pin: --irq CHIP:LINE, --irq NAME or --gpio N");
        return kExitUsage;
    }

    Connection link(bus);
    // The built-in chip's INT pin goes to GPIO17 unless --irq says otherwise.
    const IrqLine line = options.irq.empty() ? IrqLine{{}, "GPIO17", std::nullopt} : *irqLine;
    // `--gpio` comes before `--irq`: with both given no line is wired here and the reader starts
    // on the GPIO number.
    if (options.gpio < 0) {
        if (const std::string why = link.wireVirtualInt(line.chip, line.line); !why.empty()) {
            complain("--irq " + options.irq + ": " + why);
            return kExitUsage;
        }
    }
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    auto& device = link.device();
    // Without an event option: any-motion and high-g with their defaults.
    if (asked.empty()) {
        asked.emplace_back(&all[0], std::pair{am.threshold_mg, double(am.duration_samples)});
        asked.emplace_back(&all[2], std::pair{hg.threshold_mg, hg.duration_ms});
    }
    for (const auto& [request, values] : asked) {
        try {
            request->apply(device, values.first, values.second);
        } catch (const std::invalid_argument& e) {
            complain(std::string(request->option) + " " + *request->text + ": " + e.what());
            return session.finished(kExitUsage);
        }
        // Enabled only once its settings were accepted.
        device.enableMotionEvent(request->event);
    }

    // Declared before the `Stop` guard, and so destroyed after the reader has stopped; the
    // callback holds a reference to it.
    HandOver<Event> queue;
    const auto start = Clock::now();
    // Event stamps are measured from this, so they must be on the steady clock too: a stamp 1.5 s
    // later prints as `1.500`.
    const std::int64_t startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    const auto callback = [&queue](MotionEvent e, std::int64_t stampNs) {
        queue.push({e, stampNs});
    };
    // Three ways to name the pin: GPIO number, chip with line offset, or line name, which the
    // default `GPIO17` uses.
    const bool started = options.gpio >= 0 ? device.startMotionEventReading(options.gpio, callback)
                         : line.offset
                             ? device.startMotionEventReading(line.chip, *line.offset, callback)
                             : device.startMotionEventReading(line.line, callback);
    if (!started) {
        complain("cannot start the motion event reader");
        return session.finished(kExitFailed);
    }
    // A line that cannot be had is known when the start returns.
    if (const std::string why = device.interruptLineError(); !why.empty()) {
        // Stopped by hand, as the guard is made only further down.
        device.stopMotionEventReading();
        complain((options.gpio >= 0 ? "--gpio " + std::to_string(options.gpio)
                                    : "--irq " + options.irq) +
                 ": " + why);
        return session.finished(kExitNoDevice);
    }
    struct Stop {
        navletlib::BNO055& device;
        ~Stop() { device.stopMotionEventReading(); }
    } stop{device};

    std::uint64_t written = 0;
    OutputError error;
    (void)drain(
        queue, session, DrainPlan::after(start, options.seconds, options.count), written,
        [&](const Event& e) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f %s\n",
                          static_cast<double>(e.stampNs - startNs) / 1e9, nameOf(e.kind));
            // Kept outside the lambda, because `drain` is told only that the write failed while
            // the exit code needs the error itself.
            error = writeStdout(text);
            return error ? Taken::Failed : Taken::Counted;
        },
        [] { return true; });
    // After a failed write the dropped events are not reported; without one, a report that finds
    // some turns the exit into a failure.
    if (!error && reportDropped(queue, "events"))
        return session.finished(kExitFailed);
    return session.finished(outputExit(error));
}

}  // namespace navlet::cli

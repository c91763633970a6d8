// SPDX-License-Identifier: MIT
// navlet stream: readings from the polling readers, one per sample, or from
// the interrupt-driven reader on the chip's data-ready signal.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>

#include "commands.hpp"
#include "drain.hpp"
#include "exit_codes.hpp"
#include "levels.hpp"
#include "link_report.hpp"
#include "numbers.hpp"
#include "session.hpp"
#include "standard_output.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

using SampleQueue = HandOver<Sample>;

/// Writes samples in the chosen format, every write checked; the table
/// redraws in place on a terminal and is limited to about 20 redraws a
/// second.
class Writer {
public:
    static constexpr std::string_view kHideCursor = "\x1b[?25l";
    static constexpr std::string_view kShowCursor = "\x1b[?25h";

    Writer(Format format, bool raw, bool terminal) : format_(format), terminal_(terminal) {
        if (format_ == Format::Csv)
            put(csvHeader(raw) + "\n");
        if (redrawing())
            put(std::string(kHideCursor));
    }

    bool redrawing() const noexcept { return format_ == Format::Table && terminal_; }

    void write(const Sample& s) {
        switch (format_) {
            case Format::Csv:
                put(csvRow(s) + "\n");
                break;
            case Format::Jsonl:
                put(jsonLine(s) + "\n");
                break;
            case Format::Table:
                if (!terminal_) {
                    put(tableBlock(s) + "\n");
                    break;
                }
                pending_ = s;
                if (Clock::now() - lastDraw_ >= std::chrono::milliseconds(50))
                    draw(s);
                return;
        }
    }

    /// Draws what is pending and shows the cursor again. Why the output
    /// failed, if it did.
    OutputError finish() {
        if (redrawing()) {
            if (pending_)
                draw(*pending_);
            put(std::string(kShowCursor));
        }
        return error_;
    }

    OutputError error() const noexcept { return error_; }

private:
    void put(const std::string& text) {
        if (!error_)
            error_ = writeStdout(text);
    }

    void draw(const Sample& s) {
        const std::string block = tableBlock(s) + "Ctrl-C to stop\n";
        // Back to the top of the previous block, clear to the end of the screen.
        std::string out =
            lines_ > 0 ? "\x1b[" + std::to_string(lines_) + "A\r\x1b[J" : std::string();
        put(out + block);
        lines_ = static_cast<int>(std::count(block.begin(), block.end(), '\n'));
        lastDraw_ = Clock::now();
        pending_.reset();
    }

    Format format_;
    bool terminal_;
    int lines_ = 0;
    Clock::time_point lastDraw_{};
    std::optional<Sample> pending_;
    OutputError error_;
};

/// Stops the reader when it goes out of scope.
struct ReaderStop {
    navletlib::BNO055& device;
    bool raw;
    bool irq;
    ~ReaderStop() {
        if (irq) {
            device.stopInterruptDrivenReading();
        } else if (raw) {
            device.stopRawAsyncReading();
        } else {
            device.stopAsyncReading();
        }
    }
};

/// Readings a second the line carries at `baud` for one sample: the read
/// request and its answer, 10 bits a byte.
double lineCapacityHz(unsigned baud, bool raw) {
    constexpr double kBitsPerByte = 10;
    constexpr double kRequestBytes = 4;       // AA 01 register length
    constexpr double kAnswerHeaderBytes = 2;  // BB length
    constexpr double kAllOutputsBytes = 45;   // the all-outputs burst
    constexpr double kRawBytes = 18;          // accelerometer, magnetometer, gyroscope
    return baud / (kBitsPerByte *
                   (kRequestBytes + kAnswerHeaderBytes + (raw ? kRawBytes : kAllOutputsBytes)));
}

/// Whether the table fits the terminal on standard output; a warning when not.
bool tableFits(bool raw) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return true;
    Sample widest;
    widest.raw = raw;
    widest.calibration = navletlib::CalibrationStatus{};
    const std::string block = tableBlock(widest) + "Ctrl-C to stop\n";
    std::size_t rows = 0, cols = 0, width = 0;
    for (char c : block) {
        if (c == '\n') {
            ++rows;
            width = 0;
        } else {
            cols = std::max(cols, ++width);
        }
    }
    if (ws.ws_row > rows && ws.ws_col >= cols)
        return true;
    complain("warning: the table needs a terminal of " + std::to_string(cols) + "x" +
             std::to_string(rows + 1) + " characters and this one has " +
             std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
             "; printing CSV lines instead (Ctrl-C to stop)");
    return false;
}

}  // namespace

int runStream(const BusOptions& bus, const StreamOptions& options, Session& session) {
    // Ctrl-C ends a stream as planned, in any phase.
    session.setInterruptedExit(kExitOk, "");
    const bool irq = !options.irq.empty();
    // --irq: the chip's data-ready signal on a GPIO line, CHIP:LINE or a name.
    const auto irqLine = irq ? parseIrqLine(options.irq) : IrqLine{};
    if (!irqLine) {
        complain("--irq " + options.irq +
                 ": expected CHIP:LINE with a line number, or a line name");
        return kExitUsage;
    }
    Connection link(bus);
    if (irq) {
        if (const std::string why = link.wireVirtualInt(irqLine->chip, irqLine->line);
            !why.empty()) {
            complain("--irq " + options.irq + ": " + why);
            return kExitUsage;
        }
    }
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    auto& device = link.device();

    const bool raw = options.raw || irq;  // the interrupt-driven reader reads the raw triple
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    // The table is redrawn in place only where the terminal moves its
    // cursor; elsewhere its blocks follow one another.
    const bool redraw = terminal && cursorTerminal();
    Format format = options.format.value_or(terminal ? Format::Table : Format::Csv);
    if (format == Format::Table && redraw && !tableFits(raw))
        format = Format::Csv;
    if (!irq && bus.i2c.empty() && options.rateHz > lineCapacityHz(bus.baud, options.raw)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "warning: a %u-baud line carries about %.0f readings a second; --rate %g "
                      "will not be reached",
                      bus.baud, lineCapacityHz(bus.baud, options.raw), options.rateHz);
        complain(line);
    }

    SampleQueue queue;
    // `t` is each reading's own time stamp (CLOCK_MONOTONIC, the clock of
    // steady_clock), counted from the start of the command.
    const auto start = Clock::now();
    const std::int64_t startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    const auto since = [startNs](std::int64_t stampNs) {
        return static_cast<double>(stampNs - startNs) / 1e9;
    };

    if (irq)
        device.setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);

    bool started = false;
    const auto rawCallback = [&](const navletlib::BNO055::RawSensorData& r, std::int64_t stampNs) {
        Sample s;
        s.t = since(stampNs);
        s.raw = true;
        s.data.accel = r.accel;
        s.data.mag = r.mag;
        s.data.gyro = r.gyro;
        queue.push(s);
    };
    if (irq) {
        started = irqLine->offset
                      ? device.startInterruptDrivenReadingTimed(irqLine->chip, *irqLine->offset,
                                                                rawCallback)
                      : device.startInterruptDrivenReadingTimed(irqLine->line, rawCallback);
    } else if (options.raw) {
        started = device.startRawAsyncReadingTimed(options.rateHz, rawCallback);
    } else {
        started = device.startAsyncReadingTimed(
            options.rateHz, [&](const navletlib::BNO055::AllData& a, std::int64_t stampNs) {
                Sample s;
                s.t = since(stampNs);
                s.data = a;
                queue.push(s);
            });
    }
    if (!started && irq) {
        complain("cannot start reading on " + options.irq);
        return kExitFailed;
    }
    // A line that cannot be had is known when the start returns.
    if (const std::string why = irq ? device.interruptLineError() : std::string(); !why.empty()) {
        device.stopInterruptDrivenReading();
        complain("--irq " + options.irq + ": " + why);
        return session.finished(kExitNoDevice);
    }
    if (!started) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%g", options.rateHz);
        complain(std::string("cannot start reading at ") + rate + " Hz");
        return kExitFailed;
    }
    // Stops the reader before what its callback uses goes, on every way out.
    const ReaderStop readerStop{device, options.raw, irq};
    // The calibration levels are a register of their own, read a few times
    // a second beside the reader; each sample carries the latest.
    const LevelWatch levels(device, std::chrono::milliseconds(200));
    // The first samples carry levels too, unless the chip is slow to give them.
    (void)levels.first(std::chrono::seconds(1));

    // A chip that stops answering ends the stream rather than leaving it
    // silent forever.
    auto plan = DrainPlan::after(start, options.seconds, options.count);
    const auto stallLimit = std::chrono::duration_cast<Clock::duration>(std::max(
        std::chrono::duration<double>(5.0), std::chrono::duration<double>(3.0 / options.rateHz)));
    plan.stallLimit = stallLimit;

    std::uint64_t written = 0;
    Writer writer(format, raw, redraw);
    if (writer.redrawing())
        session.setTerminalReset(std::string(Writer::kShowCursor));
    // --health: the link's numbers on standard error every so often.
    const auto healthEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.healthEvery));
    auto nextHealth = start + healthEvery;
    std::optional<navletlib::CalibrationStatus> calibration;
    const DrainEnd end = drain(
        queue, session, plan, written,
        [&](Sample& s) {
            s.calibration = calibration;
            writer.write(s);
            return writer.error() ? Taken::Failed : Taken::Counted;
        },
        [&] {
            if (options.healthEvery > 0 && Clock::now() >= nextHealth) {
                std::fputs(linkSummary(device.getLinkHealth()).c_str(), stderr);
                nextHealth += healthEvery;
            }
            calibration = levels.latest();
            return !writer.error();
        });
    const bool stalled = end == DrainEnd::Stalled;
    if (const auto e = writer.finish())
        return session.finished(outputExit(e));
    session.setTerminalReset("");

    if (stalled) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.0f",
                      std::chrono::duration<double>(stallLimit).count());
        complain(std::string("no readings for ") + seconds + " s from " + link.describe() +
                 link.problemSuffix());
        return session.finished(kExitFailed);
    }
    const auto d = device.getDiagnostics();
    if (d.read_failures > 0 || d.reconnect_attempts > 0) {
        complain(std::to_string(written) + " samples; the link saw " +
                 std::to_string(d.read_failures) + " failed reads and " +
                 std::to_string(d.reconnect_attempts) + " reconnections");
    }
    // The summary: always with --health, else when the link saw anything.
    if (const auto h = device.getLinkHealth();
        options.healthEvery > 0 || h.retries > 0 || h.freezes > 0 || h.reconnections > 0) {
        std::fputs(linkSummary(h).c_str(), stderr);
    }
    if (written == 0 && !session.stopRequested()) {
        complain("no readings from " + link.describe() + link.problemSuffix());
        return session.finished(kExitFailed);
    }
    if (reportDropped(queue, "readings"))
        return session.finished(kExitFailed);
    // Stopping the reader and closing the bus may wait on a chip that
    // stopped answering; the result is already known.
    return session.finished(kExitOk);
}

}  // namespace navlet::cli

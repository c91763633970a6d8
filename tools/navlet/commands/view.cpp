// SPDX-License-Identifier: MIT
// navlet view: the chip live in a web browser. The page (view/ in the source
// tree, built into the program) reads one stream of Server-Sent Events; each
// reading of the polling reader becomes one event, and while the chip gives
// none the page hears a few status events a second saying so.
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "calibrate.hpp"
#include "commands.hpp"
#include "exit_codes.hpp"
#include "http_server.hpp"
#include "levels.hpp"
#include "navletsim/chip.hpp"
#include "output.hpp"
#include "session.hpp"
#include "standard_output.hpp"
#include "view_assets.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

/// Readings a second asked of the polling reader (the 115200-baud line
/// carries about 226).
constexpr double kReadingRateHz = 100;
/// No reading for this long: the chip is not answering.
constexpr auto kSilence = std::chrono::milliseconds(500);
/// How often the page hears the status while there are no readings.
constexpr auto kStatusPeriod = std::chrono::milliseconds(200);
/// Connections served at a time (a page needs one, plus one per file it
/// loads), and how many of them may be event streams.
constexpr std::size_t kMaxClients = 64;
constexpr std::size_t kMaxStreams = 32;

struct Reading {
    navletlib::BNO055::AllData data;
    std::int64_t stampNs = 0;  ///< the bus transaction's time, CLOCK_MONOTONIC
};

/// Readings handed from the reader's thread to the server's, without
/// allocating: a fixed ring (the oldest go when the server falls behind)
/// and an eventfd that wakes the server's poll.
class ReadingRing {
public:
    ReadingRing() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

    int fd() const noexcept { return wake_.get(); }

    void push(const navletlib::BNO055::AllData& data, std::int64_t stampNs) {
        {
            std::lock_guard lock(m_);
            ring_[(first_ + count_) % ring_.size()] = {data, stampNs};
            if (count_ < ring_.size())
                ++count_;
            else
                first_ = (first_ + 1) % ring_.size();
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

    /// Calls `f` for each reading waiting, oldest first.
    template <class F>
    void drain(F&& f) {
        std::uint64_t n = 0;
        (void)!::read(wake_.get(), &n, sizeof n);
        std::array<Reading, kSize> taken;
        std::size_t count = 0;
        {
            std::lock_guard lock(m_);
            for (; count < count_; ++count)
                taken[count] = ring_[(first_ + count) % ring_.size()];
            first_ = count_ = 0;
        }
        for (std::size_t i = 0; i < count; ++i)
            f(taken[i]);
    }

private:
    static constexpr std::size_t kSize = 64;
    UniqueFd wake_;
    std::mutex m_;
    std::array<Reading, kSize> ring_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

/// Stops the all-outputs reader when it goes out of scope.
struct ReaderStop {
    navletlib::BNO055& device;
    ~ReaderStop() { device.stopAsyncReading(); }
};

/// Milliseconds since the epoch of a CLOCK_MONOTONIC stamp, for a page that
/// has only the wall clock to compare with.
double wallMs(std::int64_t stampNs) {
    const auto monotonicNow = Clock::now().time_since_epoch();
    const auto wallNow = std::chrono::system_clock::now().time_since_epoch();
    const auto age = monotonicNow - std::chrono::nanoseconds(stampNs);
    return std::chrono::duration<double, std::milli>(wallNow - age).count();
}

/// What every event carries: whether the chip answers, its mode, levels,
/// the hint for the lagging sensor, the failure counters and the link's
/// health in numbers.
void status(std::string& out, bool answering, std::string_view mode, const LevelWatch& levels) {
    append(out, "{\"answering\":%s,\"mode\":\"%.*s\"", answering ? "true" : "false",
           static_cast<int>(mode.size()), mode.data());
    if (const auto c = levels.latest()) {
        append(out, ",\"cal\":[%u,%u,%u,%u]", c->sys, c->gyro, c->accel, c->mag);
        // The hints are plain text without quotes or backslashes.
        out += ",\"hint\":\"" + lagHint(*c) + "\"";
    }
    const auto d = levels.diagnostics();
    append(out, ",\"diag\":{\"read\":%lu,\"write\":%lu,\"reconnect\":%lu,\"reset\":%lu}",
           static_cast<unsigned long>(d.read_failures),
           static_cast<unsigned long>(d.write_failures),
           static_cast<unsigned long>(d.reconnect_attempts),
           static_cast<unsigned long>(d.unexpected_resets));
    const auto h = levels.linkHealth();
    append(out,
           ",\"link\":{\"transactions\":%llu,\"retries\":%lu,\"refused\":%lu,\"freezes\":%lu,"
           "\"rate\":%.2f,\"median_ms\":%.3f,\"p99_ms\":%.3f}",
           static_cast<unsigned long long>(h.transactions), static_cast<unsigned long>(h.retries),
           static_cast<unsigned long>(h.refused.total()), static_cast<unsigned long>(h.freezes),
           h.all_data_reader.rate_hz, h.all_data_reader.interval_median_s * 1e3,
           h.all_data_reader.interval_p99_s * 1e3);
}

/// On the built-in virtual chip the calibration levels start to climb when the
/// first page watches, not at the chip's power-on: whoever opens the page sees
/// the whole climb, however long the browser took to start.
class ClimbWhenWatched {
public:
    ClimbWhenWatched(navletsim::VirtualChip* chip, std::chrono::milliseconds step)
        : chip_(step.count() > 0 ? chip : nullptr), step_(step) {
        if (chip_)
            chip_->setCalibrationRamp(std::chrono::milliseconds(0));  // held where they are
    }

    void watched() {
        if (chip_)
            chip_->setCalibrationRamp(step_);
        chip_ = nullptr;
    }

private:
    navletsim::VirtualChip* chip_;
    std::chrono::milliseconds step_;
};

}  // namespace

int runView(const BusOptions& bus, const ViewOptions& options, Session& session) {
    session.setInterruptedExit(kExitOk, "");
    EventServer server({{"/", "text/html; charset=utf-8", assets::viewHtml()},
                        {"/view.js", "text/javascript; charset=utf-8", assets::viewJs()},
                        {"/view.css", "text/css; charset=utf-8", assets::viewCss()}},
                       "/events", kMaxClients, kMaxStreams);
    // Listening first: a port in use is said before the chip's start-up.
    if (const std::string why = server.listen(options.bind, options.port); !why.empty()) {
        complain("cannot listen on " + options.bind + " port " + std::to_string(options.port) +
                 ": " + why);
        return kExitFailed;
    }
    if (!server.loopbackOnly()) {
        complain("warning: listening on " + options.bind +
                 ": anyone who reaches this machine on port " + std::to_string(server.port()) +
                 " can watch the chip");
    }

    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    auto& device = link.device();
    const std::string mode(modeName(link.mode()));
    ClimbWhenWatched climb(link.virtualChip(), std::chrono::milliseconds(bus.simCalibrationStepMs));

    ReadingRing ring;
    if (!device.startAsyncReadingTimed(
            kReadingRateHz, [&ring](const navletlib::BNO055::AllData& a, std::int64_t stampNs) {
                ring.push(a, stampNs);
            })) {
        complain("cannot start reading from " + link.describe());
        return kExitFailed;
    }
    const ReaderStop readerStop{device};
    const LevelWatch levels(device, std::chrono::milliseconds(100));

    if (const auto e = writeStdout(server.url() + "\n"))
        return session.finished(outputExit(e));
    std::fprintf(stderr, "navlet: showing %s; stop with Ctrl-C\n", link.describe().c_str());

    const auto start = Clock::now();
    auto lastReading = start;
    auto lastStatus = start;
    bool answering = true;
    std::string event;
    while (!session.stopRequested()) {
        server.serve(std::chrono::milliseconds(50), ring.fd());
        if (server.eventClients() > 0)
            climb.watched();
        ring.drain([&](const Reading& r) {
            const auto& d = r.data;
            event.clear();
            status(event, true, mode, levels);
            append(event, ",\"wall\":%.3f,\"t\":%.4f", wallMs(r.stampNs),
                   std::chrono::duration<double>(std::chrono::nanoseconds(r.stampNs) -
                                                 start.time_since_epoch())
                       .count());
            append(event, ",\"q\":[%.5f,%.5f,%.5f,%.5f]", d.quat.w, d.quat.x, d.quat.y, d.quat.z);
            jsonVector(event, "euler", eulerDegrees(d));
            jsonVector(event, "acc", d.accel);
            jsonVector(event, "gyro", d.gyro);
            jsonVector(event, "mag", d.mag);
            append(event, ",\"temp\":%d}", d.temp);
            server.publish(event);
            lastReading = Clock::now();
        });
        const auto now = Clock::now();
        const bool nowAnswering = now - lastReading < kSilence;
        if (nowAnswering != answering) {
            answering = nowAnswering;
            complain(answering ? "the chip answers again" : "the chip stopped answering");
        }
        if (!answering && now - lastStatus >= kStatusPeriod) {
            event.clear();
            status(event, false, mode, levels);
            append(event, ",\"silent\":%.1f}",
                   std::chrono::duration<double>(now - lastReading).count());
            server.publish(event);
            lastStatus = now;
        }
    }
    // Stopping the reader may wait on a chip that stopped answering.
    return session.finished(kExitOk);
}

}  // namespace navlet::cli

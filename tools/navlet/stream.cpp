// navlet stream: readings from the polling readers, one per sample.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "signals.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

/// Samples handed over from the reader's thread to the main thread.
class SampleQueue {
public:
    void push(Sample s) {
        {
            std::lock_guard lock(m_);
            samples_.push_back(s);
        }
        cv_.notify_one();
    }
    /// Waits up to `timeout` for samples and takes all there are.
    std::deque<Sample> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, timeout, [this] { return !samples_.empty(); });
        std::deque<Sample> out;
        out.swap(samples_);
        return out;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Sample> samples_;
};

/// Writes samples in the chosen format; the table redraws in place on a
/// terminal and is limited to about 20 redraws a second.
class Writer {
public:
    Writer(Format format, bool raw) : format_(format), terminal_(::isatty(STDOUT_FILENO) == 1) {
        if (format_ == Format::Csv) std::printf("%s\n", csvHeader(raw).c_str());
        if (format_ == Format::Table && terminal_) std::fputs("\x1b[?25l", stdout); // hide the cursor
    }
    ~Writer() {
        if (format_ == Format::Table && terminal_) {
            if (pending_) draw(*pending_);
            std::fputs("\x1b[?25h", stdout);
        }
        std::fflush(stdout);
    }

    void write(const Sample& s) {
        switch (format_) {
        case Format::Csv: std::printf("%s\n", csvRow(s).c_str()); break;
        case Format::Jsonl: std::printf("%s\n", jsonLine(s).c_str()); break;
        case Format::Table:
            if (!terminal_) {
                std::printf("%s\n", tableBlock(s).c_str());
                break;
            }
            pending_ = s;
            if (Clock::now() - lastDraw_ >= std::chrono::milliseconds(50)) draw(s);
            return;
        }
    }

    void flush() { std::fflush(stdout); }

private:
    void draw(const Sample& s) {
        const std::string block = tableBlock(s);
        // Back to the top of the previous block, clear to the end of the screen.
        if (lines_ > 0) std::printf("\x1b[%dA\r\x1b[J", lines_);
        std::fputs(block.c_str(), stdout);
        lines_ = 0;
        for (char c : block) lines_ += c == '\n';
        lastDraw_ = Clock::now();
        pending_.reset();
        std::fflush(stdout);
    }

    Format format_;
    bool terminal_;
    int lines_ = 0;
    Clock::time_point lastDraw_{};
    std::optional<Sample> pending_;
};

} // namespace

int runStream(const BusOptions& bus, const StreamOptions& options) {
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk) return rc;
    auto& device = link.device();

    const Format format = options.format.value_or(::isatty(STDOUT_FILENO) == 1 ? Format::Table : Format::Csv);
    SampleQueue queue;
    StopSignals signals;
    // `t` is each reading's own time stamp (CLOCK_MONOTONIC, the clock of
    // steady_clock), counted from the start of the command.
    const auto start = Clock::now();
    const std::int64_t startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    const auto since = [startNs](std::int64_t stampNs) { return static_cast<double>(stampNs - startNs) / 1e9; };

    bool started = false;
    if (options.raw) {
        started = device.startRawAsyncReadingTimed(options.rateHz, [&](const navletlib::BNO055::RawSensorData& r,
                                                                        std::int64_t stampNs) {
            Sample s;
            s.t = since(stampNs);
            s.raw = true;
            s.data.accel = r.accel;
            s.data.mag = r.mag;
            s.data.gyro = r.gyro;
            queue.push(s);
        });
    } else {
        started = device.startAsyncReadingTimed(options.rateHz, [&](const navletlib::BNO055::AllData& a,
                                                                    std::int64_t stampNs) {
            Sample s;
            s.t = since(stampNs);
            s.data = a;
            queue.push(s);
        });
    }
    if (!started) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%g", options.rateHz);
        complain(std::string("cannot start reading at ") + rate + " Hz");
        return kExitFailed;
    }

    // The calibration levels are a register of their own: read them a few
    // times a second and attach the latest to each sample.
    std::optional<navletlib::CalibrationStatus> calibration;
    Clock::time_point calibrationRead{};
    const auto refreshCalibration = [&] {
        if (Clock::now() - calibrationRead < std::chrono::milliseconds(200)) return;
        calibrationRead = Clock::now();
        try {
            calibration = device.getCalibrationStatus();
        } catch (const navletlib::IMUError&) {
            // Keep the last levels; the failure shows in the diagnostics.
        }
    };

    // A chip that stops answering ends the stream rather than leaving it
    // silent forever.
    const auto stallLimit = std::chrono::duration_cast<Clock::duration>(
        std::max(std::chrono::duration<double>(5.0), std::chrono::duration<double>(3.0 / options.rateHz)));
    const auto deadline = options.seconds > 0
                              ? start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(options.seconds))
                              : Clock::time_point::max();

    std::uint64_t written = 0;
    auto lastSample = start;
    int rc = kExitOk;
    {
        Writer writer(format, options.raw);
        refreshCalibration();
        while (!signals.requested() && Clock::now() < deadline && (options.count == 0 || written < options.count)) {
            auto batch = queue.take(std::chrono::milliseconds(50));
            if (!batch.empty()) lastSample = Clock::now();
            refreshCalibration();
            for (auto& s : batch) {
                if (options.count != 0 && written >= options.count) break;
                s.calibration = calibration;
                writer.write(s);
                ++written;
            }
            writer.flush();
            if (Clock::now() - lastSample > stallLimit) {
                rc = kExitFailed;
                break;
            }
        }
        if (options.raw) {
            device.stopRawAsyncReading();
        } else {
            device.stopAsyncReading();
        }
    }

    const auto d = device.getDiagnostics();
    if (rc != kExitOk) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.0f", std::chrono::duration<double>(stallLimit).count());
        complain(std::string("no readings for ") + seconds + " s from " + link.describe() + link.problemSuffix());
        return rc;
    }
    if (d.read_failures > 0 || d.reconnect_attempts > 0) {
        complain(std::to_string(written) + " samples; the link saw " + std::to_string(d.read_failures) +
                 " failed reads and " + std::to_string(d.reconnect_attempts) + " reconnections");
    }
    if (written == 0 && !signals.requested()) {
        complain("no readings from " + link.describe() + link.problemSuffix());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace navlet::cli

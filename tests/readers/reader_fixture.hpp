// Shared pieces of the reader tests: a device on an in-process virtual chip
// with its messages recorded, thread-safe recorders for callbacks, and
// waiting helpers that poll a condition up to a deadline instead of sleeping
// a fixed time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/impl.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"

namespace readertest {

using namespace std::chrono_literals;
using navletlib::BNO055;
using navletlib::LogLevel;
using Clock = std::chrono::steady_clock;
namespace chipreg = navletsim::chipreg;

/// Message texts of the readers (Parts 4.1, 4.2, 3.6).
namespace text {
inline constexpr std::string_view kAllStart = "Starting background async reading thread...";
inline constexpr std::string_view kAllFail = "Async burst read failed";
inline constexpr std::string_view kAllEnd = "Background async reading thread stopped.";
inline constexpr std::string_view kRawStart = "Starting background raw async reading thread...";
inline constexpr std::string_view kRawFail = "Raw burst async read failed";
inline constexpr std::string_view kRawEnd = "Background raw async reading thread stopped.";
inline constexpr std::string_view kIrqStart = "Starting background hardware interrupt (IRQ) waiting thread...";
inline constexpr std::string_view kIrqNoValue = "Failed to open GPIO value sysfs file for interrupt monitoring";
inline constexpr std::string_view kIrqEnd = "Hardware interrupt waiting thread stopped.";
inline constexpr std::string_view kTimedEnd = "Mock hardware interrupt thread stopped.";
inline constexpr std::string_view kDrop = "I2C/UART readLen drop (frame skipped)";
inline constexpr std::string_view kAutoSave = "Sensor fully calibrated. Auto-saving calibration offsets...";
} // namespace text

/// Poll `done` every millisecond until it holds or `limit` has passed.
template <typename Pred>
bool waitFor(Pred done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) {
            return done();
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/// Every message a device logs, in order, with its level, time and thread.
class LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string text;
        Clock::time_point time;
        std::thread::id thread;
        int closesBefore; ///< closes of the watched transport when it was logged (-1: none watched)
    };

    /// A logger for BNO055::setLogger. With a probe, each entry also records
    /// how often the transport had been closed at that moment.
    BNO055::Logger logger(std::shared_ptr<navletsim::TransportProbe> probe = nullptr) {
        return [this, probe](LogLevel level, std::string_view message) {
            const int closes = probe ? probe->closes.load() : -1;
            std::lock_guard<std::mutex> lock(m_);
            entries_.push_back({level, std::string(message), Clock::now(), std::this_thread::get_id(), closes});
        };
    }
    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(m_);
        return entries_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries()) {
            out.push_back(e.text);
        }
        return out;
    }
    int count(std::string_view message) const {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                              [&](const Entry& e) { return e.text == message; }));
    }
    bool has(std::string_view message) const { return count(message) > 0; }
    /// Texts starting with `prefix`.
    int countPrefix(std::string_view prefix) const {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return std::string_view(e.text).substr(0, prefix.size()) == prefix;
        }));
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        entries_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<Entry> entries_;
};

/// Records every delivery of one callback: the value, the moment, the thread.
template <typename T>
class Recorder {
public:
    struct Call {
        T value;
        Clock::time_point time;
        std::thread::id thread;
        std::int64_t stamp; ///< the time stamp of a timed callback, else 0
    };

    std::function<void(const T&)> callback() {
        return [this](const T& value) { record(value, 0); };
    }
    /// For the timed starts.
    std::function<void(const T&, std::int64_t)> timedCallback() {
        return [this](const T& value, std::int64_t stamp) { record(value, stamp); };
    }
    int count() const { return count_.load(); }
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    bool waitCount(int n, std::chrono::milliseconds limit = 5000ms) const {
        return waitFor([&] { return count() >= n; }, limit);
    }

private:
    void record(const T& value, std::int64_t stamp) {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back({value, Clock::now(), std::this_thread::get_id(), stamp});
        count_.store(static_cast<int>(calls_.size()));
    }

    mutable std::mutex m_;
    std::vector<Call> calls_;
    std::atomic<int> count_{0};
};

using AllRecorder = Recorder<BNO055::AllData>;
using RawRecorder = Recorder<BNO055::RawSensorData>;

/// Short boot and mode switches: the chip waits in real time.
inline navletsim::ChipTiming fastTiming() {
    navletsim::ChipTiming t;
    t.boot = 30ms;
    return t;
}

/// A device on an in-process virtual chip (turning, so that every sample
/// differs). The chip starts powered on, in CONFIG mode; begin() has not run.
struct SimDevice {
    std::shared_ptr<navletsim::VirtualChip> chip;
    std::shared_ptr<navletsim::TransportProbe> probe;
    LogSink log;
    BNO055 device;

    explicit SimDevice(std::shared_ptr<navletsim::VirtualChip> c =
                           std::make_shared<navletsim::VirtualChip>(fastTiming(), navletsim::MotionParams::turning(90)))
        : chip(std::move(c)), device(makeTransport(chip, probe)) {
        device.setLogger(log.logger(probe));
    }
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    BNO055::Impl& impl() { return navletlib::ImplAccess::of(device); }

    /// Open the bus and put the chip into a fusion mode, without begin().
    void toNdof() {
        device.setMode(navletlib::OpMode::NDOF);
        ASSERT_EQ(impl().fd, BNO055::Impl::TRANSPORT_OPEN);
        chip->clearLog();
    }

    /// The reads the chip received since its log was last cleared.
    std::vector<navletsim::LogEntry> reads() const {
        std::vector<navletsim::LogEntry> out;
        for (auto& e : chip->log()) {
            if (e.dir == navletsim::Direction::Read) {
                out.push_back(std::move(e));
            }
        }
        return out;
    }
    int readsOf(std::uint8_t reg, std::size_t len) const {
        int n = 0;
        for (const auto& e : reads()) {
            n += e.reg == reg && e.length == len ? 1 : 0;
        }
        return n;
    }

private:
    static std::unique_ptr<navletlib::Transport> makeTransport(const std::shared_ptr<navletsim::VirtualChip>& chip,
                                                               std::shared_ptr<navletsim::TransportProbe>& probe) {
        auto transport = std::make_unique<navletsim::SimTransport>(chip);
        probe = transport->probe();
        return transport;
    }
};

/// A refusal of every matching transaction, for `fault` windows.
inline navletsim::Fault refusal(navletsim::Match match, std::optional<std::uint8_t> reg = std::nullopt) {
    navletsim::Fault f;
    f.kind = navletsim::FaultKind::Fail;
    f.match = match;
    f.reg = reg;
    return f;
}

/// A steady_clock time point as the readers' time stamps count it.
inline std::int64_t stampOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

inline std::int16_t le16(const std::vector<std::uint8_t>& b, std::size_t off) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[off] | b[off + 1] << 8));
}

} // namespace readertest

// SPDX-License-Identifier: MIT
// Shared pieces of the reader tests: the readers' message texts, a device on
// a turning virtual chip, and thread-safe recorders for callbacks. The rig,
// the log sink and waiting come from tests/support.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "faults.hpp"
#include "log_sink.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"
#include "rig.hpp"
#include "wait.hpp"

namespace readertest {

using namespace std::chrono_literals;
using navletlib::BNO055;
using navletlib::LogLevel;
using Clock = std::chrono::steady_clock;
namespace chipreg = support::chipreg;
using support::LogSink;
using support::waitFor;

/// Message texts of the readers (Parts 4.1, 4.2, 3.6).
namespace text {
inline constexpr std::string_view kAllStart = "Starting background async reading thread...";
inline constexpr std::string_view kAllFail = "Async burst read failed";
inline constexpr std::string_view kAllEnd = "Background async reading thread stopped.";
inline constexpr std::string_view kRawStart = "Starting background raw async reading thread...";
inline constexpr std::string_view kRawFail = "Raw burst async read failed";
inline constexpr std::string_view kRawEnd = "Background raw async reading thread stopped.";
inline constexpr std::string_view kIrqStart =
    "Starting background hardware interrupt (IRQ) waiting thread...";
inline constexpr std::string_view kIrqNoValue =
    "Failed to open GPIO value sysfs file for interrupt monitoring";
inline constexpr std::string_view kIrqEnd = "Hardware interrupt waiting thread stopped.";
inline constexpr std::string_view kTimedEnd = "Mock hardware interrupt thread stopped.";
inline constexpr std::string_view kDrop = "I2C/UART readLen drop (frame skipped)";
inline constexpr std::string_view kAutoSave =
    "Sensor fully calibrated. Auto-saving calibration offsets...";
}  // namespace text

/// Records every delivery of one callback: the value, the moment, the thread.
template <typename T>
class Recorder {
public:
    struct Call {
        T value;
        Clock::time_point time;
        std::thread::id thread;
        std::int64_t stamp;  ///< the time stamp of a timed callback, else 0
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
    /// Deliveries made no later than `end`.
    int countUntil(Clock::time_point end) const {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                              [&](const Call& c) { return c.time <= end; }));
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
struct SimDevice : support::Rig {
    explicit SimDevice(
        std::shared_ptr<navletsim::VirtualChip> c = std::make_shared<navletsim::VirtualChip>(
            fastTiming(), navletsim::MotionParams::turning(90)))
        : Rig(support::Bus::Transport, std::move(c)) {}

    /// Open the bus and put the chip into a fusion mode, without begin().
    void toNdof() {
        device.setMode(navletlib::OpMode::NDOF);
        ASSERT_EQ(probe->opens.load() - probe->closes.load(), 1) << "the bus is open";
        chip->clearLog();
    }
};

/// A refusal of every matching transaction starting at `reg`, for a window
/// of VirtualChip::failFor.
inline navletsim::Fault refusalOf(navletsim::Match match, std::uint8_t reg) {
    return support::refusal(match, 1, reg);
}

/// A steady_clock time point as the readers' time stamps count it.
inline std::int64_t stampOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

using support::le16;

/// Each time stamp lies between the end of its reading's transaction (the
/// chip logs a transaction while it is under way) and the delivery, and the
/// stamps rise.
template <typename Calls>
void expectStampsAfterTheirTransactions(const Calls& calls,
                                        const std::vector<navletsim::LogEntry>& log,
                                        std::size_t burst, std::int64_t beforeStart) {
    std::vector<navletsim::LogEntry> reads;  // the bursts, without the reader's mode checks
    std::copy_if(log.begin(), log.end(), std::back_inserter(reads),
                 [&](const auto& e) { return e.reg == chipreg::ACC_DATA && e.length == burst; });
    ASSERT_GE(reads.size(), calls.size());
    std::int64_t previous = beforeStart;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(calls[i].stamp, previous);
        EXPECT_GE(calls[i].stamp, stampOf(reads[i].time));
        EXPECT_LE(calls[i].stamp, stampOf(calls[i].time));
        previous = calls[i].stamp;
    }
}

/// One of the two polling readers, as typed tests see it: the all-data
/// reader for AllData, the raw reader for RawSensorData.
template <typename DataT>
struct Reader {
    using Data = DataT;
    static constexpr bool kAll = std::is_same_v<Data, BNO055::AllData>;
    static constexpr std::string_view kStart = kAll ? text::kAllStart : text::kRawStart;
    static constexpr std::string_view kFail = kAll ? text::kAllFail : text::kRawFail;
    static constexpr std::string_view kEnd = kAll ? text::kAllEnd : text::kRawEnd;
    static constexpr std::size_t kBurst = kAll ? chipreg::WINDOW_LEN : 18;

    static bool start(BNO055& d, double hz, std::function<void(const Data&)> callback) {
        if constexpr (kAll) {
            return d.startAsyncReading(hz, std::move(callback));
        } else {
            return d.startRawAsyncReading(hz, std::move(callback));
        }
    }
    static bool startTimed(BNO055& d, double hz,
                           std::function<void(const Data&, std::int64_t)> callback) {
        if constexpr (kAll) {
            return d.startAsyncReadingTimed(hz, std::move(callback));
        } else {
            return d.startRawAsyncReadingTimed(hz, std::move(callback));
        }
    }
    static void stop(BNO055& d) {
        if constexpr (kAll) {
            d.stopAsyncReading();
        } else {
            d.stopRawAsyncReading();
        }
    }
};

/// Start reader R on `dev` at `hz` into `rec` and wait for `n` readings.
template <typename R>
void startAndWait(BNO055& dev, Recorder<typename R::Data>& rec, double hz, int n) {
    ASSERT_TRUE(R::start(dev, hz, rec.callback()));
    ASSERT_TRUE(rec.waitCount(n));
}

/// Run reader R at `hz` into `rec` until it has `n` readings, then stop it.
template <typename R>
void readUntil(BNO055& dev, Recorder<typename R::Data>& rec, double hz, int n) {
    ASSERT_NO_FATAL_FAILURE(startAndWait<R>(dev, rec, hz, n));
    R::stop(dev);
}

using AllReader = Reader<BNO055::AllData>;
using RawReader = Reader<BNO055::RawSensorData>;

/// The fixture of a typed test of reader R over a fixture `Base` that holds
/// `sim` and `dev`: a recorder of R's readings, and R started into it.
template <typename R, typename Base>
class ReaderCase : public Base {
protected:
    /// Start R at `hz` into `rec` and wait for `n` readings.
    void startAndWait(double hz, int n) { readertest::startAndWait<R>(this->dev, rec, hz, n); }

    Recorder<typename R::Data> rec;
};

/// A reader's rate: it waits `period` between cycles, so it delivers at most
/// `most` readings within `window` of its start; it keeps that pace, so
/// `readings` of them come with a median gap of at most twice the period.
struct RateRun {
    std::chrono::milliseconds period;
    int readings;
    std::chrono::milliseconds window;
    int most;
};

/// Starts a reader through `start` (which must succeed), lets it run until it
/// has delivered `r.readings` and `r.window` has passed, and stops it through
/// `stop`. The upper bound is exact (the reader's own pause); the pace is the
/// median gap between deliveries, which a few scheduler stalls on a busy
/// machine do not move, unlike a count against the clock.
template <typename T, typename Start, typename Stop>
void expectRate(Recorder<T>& rec, Start start, Stop stop, const RateRun& r) {
    const auto t0 = Clock::now();
    ASSERT_TRUE(start());
    const bool delivered = rec.waitCount(r.readings, 60s);
    std::this_thread::sleep_until(t0 + r.window);
    stop();
    ASSERT_TRUE(delivered) << "fewer than " << r.readings << " readings in 60 s";
    EXPECT_LE(rec.countUntil(t0 + r.window), r.most);

    const auto calls = rec.calls();
    std::vector<Clock::duration> gaps;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        gaps.push_back(calls[i].time - calls[i - 1].time);
    }
    ASSERT_FALSE(gaps.empty());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 2 * r.period)
        << "median gap "
        << std::chrono::duration_cast<std::chrono::microseconds>(gaps[gaps.size() / 2]).count()
        << " us";
}

/// Names the typed tests' cases after the reader.
struct ReaderNames {
    template <typename R>
    static std::string GetName(int) {
        return R::kAll ? "AllData" : "Raw";
    }
};

/// Both polling readers, for TYPED_TEST_SUITE.
using Readers = ::testing::Types<Reader<BNO055::AllData>, Reader<BNO055::RawSensorData>>;

}  // namespace readertest

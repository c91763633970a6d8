// SPDX-License-Identifier: MIT
// The two polling readers and the automatic calibration save, against the virtual chip on an
// in-process SimTransport.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <pthread.h>

#include <gtest/gtest.h>

#include "reader_fixture.hpp"
#include "readers/period.hpp"

using namespace readertest;
namespace period = navletlib::readers;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The rate whose period is 9223372036854000 µs: accepted, yet the deadline
/// of its first cycle lies beyond what a steady_clock time point can hold.
const double kHugePeriodRate = 1e6 / 9223372036854000.0;

// --- The period, computed once from the rate ---------------------------------------

struct PeriodRow {
    double rate;
    std::int64_t micros;
};

class PeriodFromRate : public ::testing::TestWithParam<PeriodRow> {};

TEST_P(PeriodFromRate, WholeMicrosecondsCutTowardZero) {
    const auto p = period::periodFor(GetParam().rate);
    ASSERT_TRUE(p.has_value()) << GetParam().rate;
    EXPECT_EQ(p->count(), GetParam().micros * 1000);
}

INSTANTIATE_TEST_SUITE_P(Rates, PeriodFromRate,
                         ::testing::Values(PeriodRow{50.0, 20000}, PeriodRow{100.0, 10000},
                                           PeriodRow{3.0, 333333}, PeriodRow{7.0, 142857},
                                           PeriodRow{1000.0, 1000}, PeriodRow{1.0, 1000000},
                                           PeriodRow{0.5, 2000000}, PeriodRow{3e6, 0},
                                           PeriodRow{-50.0, -20000}, PeriodRow{-3.0, -333333}));

class RefusedPeriod : public ::testing::TestWithParam<double> {};

TEST_P(RefusedPeriod, HasNoPeriod) {
    EXPECT_FALSE(period::periodFor(GetParam()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rates, RefusedPeriod,
                         ::testing::Values(0.0, -0.0, kNaN, kInf, -kInf, 1e-300, -1e-300, 1e-10,
                                           -1e-10, std::numeric_limits<double>::denorm_min()));

TEST(PeriodLimits, LargestPeriodsFitSignedNanoseconds) {
    const auto p = period::periodFor(kHugePeriodRate);
    ASSERT_TRUE(p.has_value());
    EXPECT_GT(p->count(), std::numeric_limits<std::int64_t>::max() - 2'000'000'000);
    const auto n = period::periodFor(-kHugePeriodRate);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->count(), -p->count());
}

TEST(PeriodLimits, DeadlineSaturatesInsteadOfWrapping) {
    const auto t0 = Clock::now();
    const auto p = period::periodFor(kHugePeriodRate).value();
    EXPECT_EQ(period::deadlineAfter(t0, p), Clock::time_point::max());
    EXPECT_EQ(period::deadlineAfter(t0, nanoseconds(20'000'000)), t0 + nanoseconds(20'000'000));
    EXPECT_EQ(period::deadlineAfter(Clock::time_point::max(), nanoseconds(1)),
              Clock::time_point::max());
}

// --- The schedule of deadlines --------------------------------------------------------

struct ScheduleStep {
    int nowMs;                     ///< the end of a cycle, from the start
    std::optional<int> sleepToMs;  ///< the deadline to sleep to, empty: the next cycle runs at once
    std::optional<int> readMs{};   ///< when its reading was taken, empty: at its end
    bool noReading = false;        ///< the cycle delivered no reading
};

struct ScheduleCase {
    const char* name;
    int periodMs;
    std::vector<ScheduleStep> steps;
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

class ScheduleRules : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleRules, DeadlinesFollowFromTheStart) {
    const auto t0 = Clock::now();
    period::Schedule schedule(std::chrono::milliseconds(GetParam().periodMs), t0);
    for (const auto& step : GetParam().steps) {
        SCOPED_TRACE(step.nowMs);
        const auto reading =
            step.noReading
                ? std::nullopt
                : std::optional(t0 + std::chrono::milliseconds(step.readMs.value_or(step.nowMs)));
        const auto got = schedule.next(t0 + std::chrono::milliseconds(step.nowMs), reading);
        if (step.sleepToMs) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got - t0, std::chrono::milliseconds(*step.sleepToMs));
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleRules,
    ::testing::Values(
        // A late wake-up (12 instead of 10) does not move the following deadlines.
        ScheduleCase{"OnTime", 10, {{3, 10}, {12, 20}, {21, 30}, {30, 40}}},
        // Late by less than a period: the next cycle at once, the deadlines kept.
        ScheduleCase{"LateLessThanAPeriod", 10, {{15, std::nullopt}, {17, 20}, {25, 30}}},
        // Late by a whole period or more: the missed cycles are not made up
        // in a burst; the schedule counts afresh from the late reading, so a
        // callback that took a period is followed at once ...
        ScheduleCase{"LateByAPeriodInTheCallback", 10, {{20, std::nullopt, 5}, {21, 30}, {33, 40}}},
        ScheduleCase{"LateByManyPeriodsInTheCallback",
                     10,
                     {{3, 10}, {55, std::nullopt, 40}, {56, 65}, {66, 75}}},
        // ... while a reading taken at the end of a stall (a reconnection) is
        // followed a period later, not at once by a second read of the same sample.
        ScheduleCase{"LateByManyPeriodsInTheRead", 10, {{3, 10}, {55, 64, 54}, {65, 74}, {73, 84}}},
        ScheduleCase{
            "LateByAPeriodWithoutAReading", 10, {{20, std::nullopt, std::nullopt, true}, {21, 30}}},
        ScheduleCase{"ZeroPeriodNeverSleeps", 0, {{0, std::nullopt}, {5, std::nullopt}}},
        ScheduleCase{"NegativePeriodNeverSleeps", -20, {{0, std::nullopt}, {100, std::nullopt}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleLimits, DeadlineSaturatesAtTheLatestTimePoint) {
    const auto t0 = Clock::now();
    period::Schedule schedule(period::periodFor(kHugePeriodRate).value(), t0);
    EXPECT_EQ(schedule.next(t0, t0), Clock::time_point::max());
    EXPECT_EQ(schedule.next(t0 + 1s, t0 + 1s), Clock::time_point::max());
}

// --- Devices ---------------------------------------------------------------------------

class Polling : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(sim.toNdof()); }
    SimDevice sim;
    BNO055& dev = sim.device;
};

/// A callback's value must be the decoding of the burst the chip answered.
void expectFromWindow(const BNO055::AllData& d, const std::vector<std::uint8_t>& w) {
    ASSERT_EQ(w.size(), 45u);
    EXPECT_FLOAT_EQ(d.accel.x, le16(w, 0) * 0.01f);
    EXPECT_FLOAT_EQ(d.accel.z, le16(w, 4) * 0.01f);
    EXPECT_FLOAT_EQ(d.mag.x, le16(w, 6) / 16.0f);
    EXPECT_FLOAT_EQ(d.quat.w, le16(w, 24) / 16384.0f);
    EXPECT_FLOAT_EQ(d.quat.z, le16(w, 30) / 16384.0f);
    EXPECT_FLOAT_EQ(d.gravity.z, le16(w, 42) * 0.01f);
    EXPECT_EQ(d.temp, static_cast<std::int8_t>(w[44]));
}

TEST_F(Polling, AllDataAt50HzDeliversAbout50PerSecondEachFromOneBurst) {
    AllRecorder rec;
    // Exact above: cycles are at least 20 ms apart, so one second holds at
    // most 51 starts; below, the pace of 35 readings.
    ASSERT_NO_FATAL_FAILURE(expectRate(
        rec, [&] { return dev.startAsyncReading(50.0, rec.callback()); },
        [&] { dev.stopAsyncReading(); },
        {.period = 20ms, .readings = 35, .window = 1000ms, .most = 51}));

    const auto calls = rec.calls();

    // Every read of the run is one 45-byte burst at 0x08, one per callback
    // (the last burst may have been read as the stop came and not delivered).
    const auto reads = sim.reads();
    for (const auto& r : reads) {
        EXPECT_EQ(r.reg, chipreg::ACC_DATA);
        EXPECT_EQ(r.length, 45u);
        EXPECT_EQ(r.page, 0);
    }
    ASSERT_GE(reads.size(), calls.size());
    ASSERT_LE(reads.size(), calls.size() + 1);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        expectFromWindow(calls[i].value, reads[i].bytes);
        EXPECT_NE(calls[i].thread, std::this_thread::get_id());
        EXPECT_EQ(calls[i].thread, calls[0].thread);
    }
    EXPECT_EQ(sim.log.count(text::kAllStart), 1);
    EXPECT_EQ(sim.log.count(text::kAllEnd), 1);
}

TEST_F(Polling, StopOnANeverStartedReaderReturnsAtOnce) {
    dev.stopAsyncReading();
    dev.stopRawAsyncReading();
    EXPECT_TRUE(sim.log.entries().empty());
}

TEST_F(Polling, RawReaderDeliversOne18ByteBurstPerCallback) {
    RawRecorder rec;
    ASSERT_TRUE(dev.startRawAsyncReading(100.0, rec.callback()));
    ASSERT_TRUE(rec.waitCount(20));
    dev.stopRawAsyncReading();

    const auto calls = rec.calls();
    const auto reads = sim.reads();
    ASSERT_GE(reads.size(), calls.size());
    ASSERT_LE(reads.size(), calls.size() + 1);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reads[i].reg, chipreg::ACC_DATA);
        ASSERT_EQ(reads[i].length, 18u);
        EXPECT_FLOAT_EQ(calls[i].value.accel.y, le16(reads[i].bytes, 2) * 0.01f);
        EXPECT_FLOAT_EQ(calls[i].value.mag.z, le16(reads[i].bytes, 10) / 16.0f);
        EXPECT_FLOAT_EQ(calls[i].value.gyro.z, le16(reads[i].bytes, 16) * 0.00109083077f);
    }
    EXPECT_EQ(sim.log.texts(),
              (std::vector<std::string>{std::string(text::kRawStart), std::string(text::kRawEnd)}));
}

/// Run both polling readers side by side until each has delivered its count.
void runBoth(BNO055& dev, AllRecorder& all, int allCount, RawRecorder& raw, int rawCount) {
    ASSERT_TRUE(dev.startAsyncReading(50.0, all.callback()));
    ASSERT_TRUE(dev.startRawAsyncReading(100.0, raw.callback()));
    EXPECT_TRUE(all.waitCount(allCount));
    EXPECT_TRUE(raw.waitCount(rawCount));
    dev.stopRawAsyncReading();
    dev.stopAsyncReading();
}

TEST_F(Polling, BothPollingReadersRunSideBySide) {
    AllRecorder all;
    RawRecorder raw;
    ASSERT_NO_FATAL_FAILURE(runBoth(dev, all, 10, raw, 20));
    EXPECT_NE(all.calls().front().thread, raw.calls().front().thread);
    EXPECT_GE(sim.readsOf(chipreg::ACC_DATA, 45), all.count());
    EXPECT_GE(sim.readsOf(chipreg::ACC_DATA, 18), raw.count());
}

TEST_F(Polling, ACallbackLongerThanThePeriodIsFollowedAtOnceByTheNextCycle) {
    // 2 Hz, each callback takes 600 ms: a cycle always overruns, so the next
    // one starts right after the callback returns instead of sleeping out a
    // 500 ms period. The margin is wide: the next cycle needs microseconds.
    std::mutex m;
    std::vector<Clock::time_point> entered, returned;
    ASSERT_TRUE(dev.startRawAsyncReading(2.0, [&](const BNO055::RawSensorData&) {
        {
            std::lock_guard<std::mutex> lock(m);
            entered.push_back(Clock::now());
        }
        std::this_thread::sleep_for(600ms);
        std::lock_guard<std::mutex> lock(m);
        returned.push_back(Clock::now());
    }));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return entered.size() >= 3;
    }));
    dev.stopRawAsyncReading();
    std::lock_guard<std::mutex> lock(m);
    for (std::size_t i = 0; i + 1 < entered.size(); ++i) {
        EXPECT_LT(entered[i + 1] - returned[i], 400ms) << "cycle " << i + 1 << " slept";
    }
}

TEST_F(Polling, AnOverrunIsNotMadeUpInABurst) {
    // 100 Hz; the third callback blocks for five periods. A reader that made
    // up the missed cycles would read them back to back after it returned;
    // one that starts afresh runs one cycle at once and then one per period:
    // at most 11 cycles begin within the 100 ms after the return.
    std::mutex m;
    std::vector<Clock::time_point> entered;
    Clock::time_point returned{};
    std::atomic<int> calls{0};
    ASSERT_TRUE(dev.startRawAsyncReading(100.0, [&](const BNO055::RawSensorData&) {
        if (++calls == 3) {
            std::this_thread::sleep_for(50ms);
            std::lock_guard<std::mutex> lock(m);
            returned = Clock::now();
            return;
        }
        std::lock_guard<std::mutex> lock(m);
        entered.push_back(Clock::now());
    }));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return returned != Clock::time_point{} && Clock::now() - returned > 150ms;
    }));
    dev.stopRawAsyncReading();
    std::lock_guard<std::mutex> lock(m);
    const auto inWindow = std::count_if(entered.begin(), entered.end(), [&](const auto& t) {
        return t >= returned && t - returned <= 100ms;
    });
    EXPECT_LE(inWindow, 11) << "cycles made up after the overrun";
    EXPECT_GE(inWindow, 1) << "the reader went on";
}

// --- Time stamps -------------------------------------------------------------------

TEST_F(Polling, TimedStartFollowsTheSameRules) {
    RawRecorder first;
    ASSERT_TRUE(dev.startRawAsyncReadingTimed(100.0, first.timedCallback()));
    EXPECT_FALSE(dev.startRawAsyncReading(100.0, nullptr)) << "one raw reader, whichever form";
    EXPECT_FALSE(dev.startRawAsyncReadingTimed(100.0, first.timedCallback()));
    ASSERT_TRUE(first.waitCount(3));
    dev.stopRawAsyncReading();
    EXPECT_FALSE(dev.startAsyncReadingTimed(0.0, nullptr));
    ASSERT_TRUE(dev.startRawAsyncReadingTimed(100.0, nullptr))
        << "an empty callback reads and drops";
    EXPECT_TRUE(waitFor([&] { return sim.readsOf(chipreg::ACC_DATA, 18) >= first.count() + 3; }));
    dev.stopRawAsyncReading();
}

TEST_F(Polling, NegativeRateRunsWithoutSleeping) {
    // A period of -2 s: a reader that slept its magnitude would deliver at
    // most five readings in the ten seconds allowed here.
    RawRecorder rec;
    ASSERT_TRUE(dev.startRawAsyncReading(-0.5, rec.callback()));
    EXPECT_TRUE(rec.waitCount(50, 10s));
    dev.stopRawAsyncReading();
}

TEST_F(Polling, AcceptedHugePeriodSleepsInsteadOfSpinning) {
    RawRecorder rec;
    ASSERT_TRUE(dev.startRawAsyncReading(kHugePeriodRate, rec.callback()));
    ASSERT_TRUE(rec.waitCount(1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rec.count(), 1) << "the first cycle's deadline must not wrap into the past";
    dev.stopRawAsyncReading();
    EXPECT_EQ(sim.readsOf(chipreg::ACC_DATA, 18), 1);
    EXPECT_EQ(sim.log.count(text::kRawEnd), 1);
}

TEST_F(Polling, PeriodBeyondThirtyTwoBitSecondsSleepsWithoutBurningTime) {
    // A period of 2.5e9 s: its deadline does not fit 32-bit seconds. A worker
    // whose wait returned at once each time would spin through its sleep and
    // use the processor all along; a sleeping one uses none at all.
    std::atomic<clockid_t> workerClock{};
    std::atomic<bool> clockKnown{false};
    ASSERT_TRUE(dev.startRawAsyncReading(1.0 / 2.5e9, [&](const BNO055::RawSensorData&) {
        clockid_t id{};
        if (::pthread_getcpuclockid(::pthread_self(), &id) == 0) {
            workerClock = id;
            clockKnown = true;
        }
    }));
    ASSERT_TRUE(waitFor([&] { return clockKnown.load(); }));
    std::this_thread::sleep_for(100ms);  // the rest of the first cycle
    const auto cpu = [&] {
        timespec t{};
        ::clock_gettime(workerClock.load(), &t);
        return nanoseconds(std::chrono::seconds(t.tv_sec)) + nanoseconds(t.tv_nsec);
    };
    const auto before = cpu();
    std::this_thread::sleep_for(500ms);
    const auto used = cpu() - before;
    dev.stopRawAsyncReading();
    EXPECT_LT(used, 10ms) << "the worker ran while it should have slept";
    EXPECT_EQ(sim.readsOf(chipreg::ACC_DATA, 18), 1);
}

TEST_F(Polling, StopWakesASleepingReader) {
    // A period of 1000 s: a stop that waited out the sleep would never return
    // within the test's time limit.
    AllRecorder rec;
    ASSERT_TRUE(dev.startAsyncReading(0.001, rec.callback()));
    ASSERT_TRUE(rec.waitCount(1));
    dev.stopAsyncReading();
    // The worker was woken from its sleep: it logged its end, and no second
    // cycle ran (that would have read a second burst).
    EXPECT_EQ(sim.log.count(text::kAllEnd), 1);
    EXPECT_EQ(sim.readsOf(chipreg::ACC_DATA, 45), 1);
    EXPECT_EQ(rec.count(), 1);
}

// --- Rules both polling readers follow ----------------------------------------

template <typename R>
class PollingRules : public ReaderCase<R, Polling> {};

TYPED_TEST_SUITE(PollingRules, Readers, ReaderNames);

TYPED_TEST(PollingRules, SecondStartIsRefusedAndItsCallbackDiscarded) {
    using R = TypeParam;
    BNO055& dev = this->dev;
    auto& first = this->rec;
    ASSERT_NO_FATAL_FAILURE(this->startAndWait(50.0, 2));

    auto token = std::make_shared<int>(0);
    std::atomic<int> secondCalls{0};
    EXPECT_FALSE(
        R::start(dev, 10.0, [token, &secondCalls](const typename R::Data&) { ++secondCalls; }));
    EXPECT_EQ(token.use_count(), 1) << "the refused callback must be discarded";

    const int before = first.count();
    EXPECT_TRUE(first.waitCount(before + 5)) << "the first callback keeps being called";
    R::stop(dev);
    EXPECT_EQ(secondCalls.load(), 0);
    EXPECT_EQ(this->sim.log.count(R::kStart), 1);
}

TYPED_TEST(PollingRules, AfterStopNoCallbackAndTheEndMessageWasLogged) {
    using R = TypeParam;
    auto& sim = this->sim;
    ASSERT_NO_FATAL_FAILURE(this->startAndWait(100.0, 3));
    R::stop(this->dev);
    const int atStop = this->rec.count();
    EXPECT_EQ(sim.log.count(R::kEnd), 1) << "logged before stop returned";
    const auto readsAtStop = sim.reads().size();

    std::this_thread::sleep_for(100ms);  // ten periods
    EXPECT_EQ(this->rec.count(), atStop);
    EXPECT_EQ(sim.reads().size(), readsAtStop) << "no cycle after the stop";

    // A second stop returns at once and logs nothing.
    R::stop(this->dev);
    EXPECT_EQ(sim.log.count(R::kEnd), 1);

    // The end message is the worker's last word: nothing of it comes after.
    const auto texts = sim.log.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), R::kEnd);
}

TYPED_TEST(PollingRules, StoppedReaderRestartsWithNewRateAndCallback) {
    using R = TypeParam;
    BNO055& dev = this->dev;
    auto& first = this->rec;
    Recorder<typename R::Data> second;
    ASSERT_NO_FATAL_FAILURE(this->startAndWait(100.0, 2));
    R::stop(dev);
    const int firstTotal = first.count();

    const auto restart = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startAndWait<R>(dev, second, 25.0, 3));
    // Deadlines 40 ms apart: the third reading comes no sooner than two
    // periods after the start (at the old 100 Hz it would come after 20 ms).
    EXPECT_GE(second.calls()[2].time - restart, 80ms) << "paced at the new rate";
    R::stop(dev);
    EXPECT_EQ(first.count(), firstTotal);
    EXPECT_EQ(this->sim.log.count(R::kStart), 2);
    EXPECT_EQ(this->sim.log.count(R::kEnd), 2);
}

TYPED_TEST(PollingRules, FailingBusWarnsEachCycleAndCallbacksResumeWithoutRestart) {
    using R = TypeParam;
    auto& sim = this->sim;
    auto& rec = this->rec;
    ASSERT_NO_FATAL_FAILURE(this->startAndWait(50.0, 3));

    sim.probe->present = false;  // every transaction and every reopen fails
    ASSERT_TRUE(waitFor([&] { return sim.log.count(R::kFail) >= 1; }));
    const int atFailure = rec.count();
    ASSERT_TRUE(waitFor([&] { return sim.log.count(R::kFail) >= 4; }));
    EXPECT_EQ(rec.count(), atFailure) << "no callback for a failed cycle";

    sim.probe->present = true;
    EXPECT_TRUE(rec.waitCount(atFailure + 5)) << "callbacks resume once the bus is back";
    R::stop(this->dev);

    // Each failed cycle: the register layer gives up first, then the reader
    // warns once; the reader was never restarted.
    const auto entries = sim.log.entries();
    int failures = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text == R::kFail) {
            ++failures;
            EXPECT_EQ(entries[i].level, LogLevel::Warning);
            ASSERT_GT(i, 0u);
            EXPECT_EQ(entries[i - 1].text, text::kDrop);
        }
    }
    EXPECT_EQ(failures, sim.log.count(text::kDrop));
    EXPECT_GE(failures, 4);
    EXPECT_EQ(sim.log.count(R::kStart), 1);
}

TYPED_TEST(PollingRules, TimedReaderStampsEachReadingAsItsTransactionEnds) {
    using R = TypeParam;
    Recorder<typename R::Data> rec;
    const auto start = stampOf(Clock::now());
    ASSERT_TRUE(R::startTimed(this->dev, 200.0, rec.timedCallback()));
    ASSERT_TRUE(rec.waitCount(20));
    R::stop(this->dev);
    expectStampsAfterTheirTransactions(rec.calls(), this->sim.reads(), R::kBurst, start);
}

TYPED_TEST(PollingRules, EmptyCallbackReadsAndDrops) {
    using R = TypeParam;
    auto& sim = this->sim;
    ASSERT_TRUE(R::start(this->dev, 200.0, nullptr));
    EXPECT_TRUE(waitFor([&] { return sim.readsOf(chipreg::ACC_DATA, R::kBurst) >= 5; }));
    R::stop(this->dev);
    EXPECT_EQ(sim.log.count(R::kEnd), 1);
    EXPECT_EQ(sim.log.count(R::kFail), 0);
}
// --- Refused rates -------------------------------------------------------------------

class RefusedRate : public Polling, public ::testing::WithParamInterface<double> {};

TEST_P(RefusedRate, StartReturnsFalseAndStartsNothing) {
    auto token = std::make_shared<int>(0);
    EXPECT_FALSE(dev.startAsyncReading(GetParam(), [token](const BNO055::AllData&) {}));
    EXPECT_FALSE(dev.startRawAsyncReading(GetParam(), [token](const BNO055::RawSensorData&) {}));
    EXPECT_EQ(token.use_count(), 1) << "both callbacks discarded";
    EXPECT_TRUE(sim.log.entries().empty());
    EXPECT_TRUE(sim.chip->log().empty()) << "nothing read";

    // Neither reader runs: both start properly now, once each.
    AllRecorder all;
    RawRecorder raw;
    ASSERT_NO_FATAL_FAILURE(runBoth(dev, all, 1, raw, 1));
    EXPECT_EQ(sim.log.count(text::kAllStart), 1);
    EXPECT_EQ(sim.log.count(text::kRawStart), 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, RefusedRate,
                         ::testing::Values(0.0, -0.0, kNaN, kInf, -kInf, 1e-300, -1e-300));

// --- Automatic calibration save -----------------------------------------------------

class AutoSave : public Polling {
protected:
    std::string savedMessage(const std::string& path) const {
        return "Successfully saved calibration to: " + path;
    }

    support::TempDir tmp{"navlet-readers"};
    const std::filesystem::path dir = tmp.path();
};

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(AutoSave, SavesOnceWhenTheChipReportsFullCalibration) {
    const std::string path = (dir / "calib.bin").string();
    dev.enableAutoCalibration(path);
    ASSERT_TRUE(dev.begin(navletlib::OpMode::NDOF));  // loads (no file yet) and arms
    sim.chip->setCalibrationLevels(3, 3, 3, 2);
    sim.chip->clearLog();

    AllRecorder rec;
    ASSERT_TRUE(dev.startAsyncReading(50.0, rec.callback()));
    // Not fully calibrated: the status is read every cycle, nothing saved.
    ASSERT_TRUE(waitFor([&] { return sim.readsOf(chipreg::CALIB_STAT, 1) >= 3; }));
    EXPECT_EQ(sim.log.count(text::kAutoSave), 0);

    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    ASSERT_TRUE(waitFor([&] { return sim.log.has(savedMessage(path)); }));
    const int atSave = rec.count();
    ASSERT_TRUE(rec.waitCount(atSave + 10));
    dev.stopAsyncReading();

    EXPECT_EQ(sim.log.count(text::kAutoSave), 1);
    EXPECT_EQ(sim.log.count(savedMessage(path)), 1);
    const auto expected = navletsim::VirtualChip::plausibleOffsets();
    EXPECT_EQ(fileBytes(path), std::vector<std::uint8_t>(expected.begin(), expected.end()));

    // The offsets were read once, and CALIB_STAT never again after that.
    const auto reads = sim.reads();
    int offsetReads = 0;
    std::size_t at = reads.size();
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].reg == chipreg::OFFSETS && reads[i].length == 22) {
            ++offsetReads;
            at = i;
        }
    }
    EXPECT_EQ(offsetReads, 1);
    for (std::size_t i = at; i < reads.size(); ++i) {
        EXPECT_NE(reads[i].reg, chipreg::CALIB_STAT) << "status read after the save, read " << i;
    }

    // The messages of the save came from the reader's thread, in order.
    const auto entries = sim.log.entries();
    const auto calls = rec.calls();
    for (const auto& e : entries) {
        if (e.text == text::kAutoSave || e.text == savedMessage(path)) {
            EXPECT_EQ(e.thread, calls.front().thread);
        }
    }
}

TEST_F(AutoSave, RepeatsEveryCycleWhileTheFileCannotBeWritten) {
    const std::string path = (dir / "missing" / "calib.bin").string();
    dev.enableAutoCalibration(path);
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    const std::string failed = "Failed to open calibration file for writing: " + path;

    AllRecorder rec;
    ASSERT_TRUE(dev.startAsyncReading(50.0, rec.callback()));
    ASSERT_TRUE(waitFor([&] { return sim.log.count(failed) >= 3; }));
    dev.stopAsyncReading();

    const int attempts = sim.log.count(text::kAutoSave);
    EXPECT_GE(attempts, 3);
    EXPECT_EQ(sim.log.count(failed), attempts) << "every announced save was attempted";
    EXPECT_EQ(sim.readsOf(chipreg::CALIB_STAT, 1), attempts);
    EXPECT_EQ(sim.readsOf(chipreg::OFFSETS, 22), attempts);
    // One attempt per cycle, after that cycle's callback (the cycle the stop
    // came in skips its callback but still finishes with its save step).
    EXPECT_GE(rec.count(), attempts - 1);
    EXPECT_LE(rec.count(), attempts);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AutoSave, AStatusReadThatFailsForGoodCostsOnlyThatCycle) {
    const std::string path = (dir / "calib.bin").string();
    dev.enableAutoCalibration(path);
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    // Three attempts, then a reconnection and the last attempt: all refused,
    // so getCalibrationStatus throws on the worker thread.
    navletsim::Fault f = refusalOf(navletsim::Match::Reads, chipreg::CALIB_STAT);
    f.count = 4;
    sim.chip->injectFault(f);

    AllRecorder rec;
    ASSERT_TRUE(dev.startAsyncReading(50.0, rec.callback()));
    ASSERT_TRUE(waitFor([&] { return sim.log.has("I2C/UART read failed permanently"); }));
    const int atFailure = rec.count();
    // The reconnection reset the chip, which forgot its calibration.
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    EXPECT_TRUE(rec.waitCount(atFailure + 3)) << "the reader goes on";
    ASSERT_TRUE(waitFor([&] { return sim.log.has(savedMessage(path)); }))
        << "and saves in a later cycle";
    const int atSave = rec.count();
    EXPECT_TRUE(rec.waitCount(atSave + 2)) << "and still goes on";
    dev.stopAsyncReading();
    EXPECT_EQ(dev.getDiagnostics().reconnect_attempts, 1u);
    EXPECT_EQ(sim.log.count(text::kAutoSave), 1);
    EXPECT_EQ(sim.log.count(text::kAllStart), 1);
    EXPECT_EQ(sim.log.count(text::kAllEnd), 1);
}

TEST_F(AutoSave, OnlyTheAllDataReaderSaves) {
    const std::string path = (dir / "calib.bin").string();
    dev.enableAutoCalibration(path);
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    RawRecorder rec;
    ASSERT_NO_FATAL_FAILURE(readUntil<RawReader>(dev, rec, 100.0, 10));
    EXPECT_EQ(sim.readsOf(chipreg::CALIB_STAT, 1), 0);
    EXPECT_EQ(sim.log.count(text::kAutoSave), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AutoSave, OffOrSavedMeansNoStatusRead) {
    const std::string path = (dir / "calib.bin").string();
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    AllRecorder rec;
    ASSERT_NO_FATAL_FAILURE(readUntil<AllReader>(dev, rec, 100.0, 5));  // auto-calibration off
    EXPECT_EQ(sim.readsOf(chipreg::CALIB_STAT, 1), 0);

    // Saved: the reader stops reading the status, and neither a restart nor
    // enabling again re-arms it.
    dev.enableAutoCalibration(path);
    AllRecorder saving;
    ASSERT_TRUE(dev.startAsyncReading(100.0, saving.callback()));
    ASSERT_TRUE(waitFor([&] { return sim.log.has(savedMessage(path)); }));
    dev.stopAsyncReading();
    dev.enableAutoCalibration(path);
    sim.chip->clearLog();
    AllRecorder again;
    ASSERT_NO_FATAL_FAILURE(readUntil<AllReader>(dev, again, 100.0, 5));
    EXPECT_EQ(sim.readsOf(chipreg::CALIB_STAT, 1), 0);
    EXPECT_EQ(sim.log.count(text::kAutoSave), 1);
}

TEST_F(AutoSave, AModeSetDuringTheSaveIsNeverUndone) {
    // The file cannot be written, so the save (a detour through Config)
    // comes back every cycle: each setMode meets one in progress.
    const std::string path = (dir / "missing" / "calib.bin").string();
    const std::string failed = "Failed to open calibration file for writing: " + path;
    dev.enableAutoCalibration(path);
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    AllRecorder rec;
    ASSERT_TRUE(dev.startAsyncReading(200.0, rec.callback()));
    const navletlib::OpMode modes[] = {navletlib::OpMode::AccOnly, navletlib::OpMode::NDOF,
                                       navletlib::OpMode::IMUPlus, navletlib::OpMode::AMG,
                                       navletlib::OpMode::NDOF};
    for (const auto mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        sim.chip->clearLog();
        dev.setMode(mode);  // may wait out several saves for the configuration lock
        const int before = sim.log.count(failed);
        // Two more saves later: every save went through Config and came
        // back to the mode set, never to the one it replaced.
        ASSERT_TRUE(waitFor([&] { return sim.log.count(failed) >= before + 2; }));
        // (A save under way when setMode was called may still return to the
        // old mode before setMode's own write: count from that write on.)
        const auto value = static_cast<std::uint8_t>(mode);
        int set = 0;
        for (const auto& w : sim.chip->writes()) {
            if (w.page != 0 || w.reg != chipreg::OPR_MODE || w.bytes.size() != 1) {
                continue;
            }
            if (set > 0) {
                EXPECT_TRUE(w.bytes[0] == 0 || w.bytes[0] == value)
                    << "mode written: " << int(w.bytes[0]);
            }
            set += w.bytes[0] == value ? 1 : 0;
        }
        EXPECT_GE(set, 3) << "the setMode and the two saves' returns";
    }
    dev.stopAsyncReading();
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
}

TEST_F(AutoSave, SwitchingAutoCalibrationWhileTheReaderRuns) {
    // The switches are read on the reader's thread while this thread flips
    // them: the thread sanitizer build shows any unsynchronised access.
    const std::string path = (dir / "calib.bin").string();
    sim.chip->setCalibrationLevels(3, 3, 3, 3);
    AllRecorder rec;
    ASSERT_TRUE(dev.startAsyncReading(500.0, rec.callback()));
    for (int i = 0; i < 200; ++i) {
        dev.enableAutoCalibration(path);
        dev.disableAutoCalibration();
    }
    dev.enableAutoCalibration(path);
    ASSERT_TRUE(waitFor([&] { return sim.log.has(savedMessage(path)); }));
    dev.stopAsyncReading();
    EXPECT_EQ(sim.log.count(savedMessage(path)), 1);
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
}

}  // namespace

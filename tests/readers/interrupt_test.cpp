// SPDX-License-Identifier: MIT
// The interrupt-driven reader: GPIO mode against the emulated
// sysfs tree (an I2C device on a fake i2c-dev file), and the timed mode of a
// device whose Transport is open. Every test runs with the fake GPIO tree
// switched on, so that a reader in the wrong mode never reaches the host's
// real /sys/class/gpio.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpio_rig.hpp"
#include "navletsim/fakedev.hpp"
#include "private_record.hpp"
#include "reader_fixture.hpp"

using namespace readertest;
namespace fakedev = navletsim::fakedev;
using Writes = std::vector<fakedev::GpioWrite>;
using Paths = std::vector<std::string>;

namespace {

bool opened(const std::string& path) {
    const auto all = fakedev::gpioOpened();
    return std::find(all.begin(), all.end(), path) != all.end();
}

/// The reader's value file is open: the worker is about to watch the line.
bool waitValueOpen(int pin) {
    return waitFor([&] { return opened("/sys/class/gpio/gpio" + std::to_string(pin) + "/value"); });
}

/// Deliver the first edge. An edge that arrives between the opening of the
/// value file and the worker's first read of it is consumed by that read
/// (as on a real line), so edges are injected until one is reported, and
/// then the line is left quiet until no callback is pending any more.
template <typename Rec>
void prime(int pin, Rec& rec) {
    ASSERT_TRUE(waitValueOpen(pin));
    for (int i = 0; i < 50 && rec.count() == 0; ++i) {
        fakedev::injectEdge(pin);
        rec.waitCount(1, 100ms);
    }
    ASSERT_GE(rec.count(), 1) << "no edge was ever reported";
    int settled = -1;
    while (settled != rec.count()) {
        settled = rec.count();
        std::this_thread::sleep_for(150ms);
    }
}

/// A device on a fake I2C bus with the fake GPIO tree on.
class Gpio : public ::testing::Test {
protected:
    support::GpioRig on{std::make_shared<navletsim::VirtualChip>(
        fastTiming(), navletsim::MotionParams::turning(90))};
    std::shared_ptr<navletsim::VirtualChip>& chip = on.rig.chip;
    LogSink& log = on.rig.log;
    BNO055* const device = &on.rig.device;

    /// Edges raised by primeThenRaise: the readings before them, and the
    /// moment just before each edge.
    struct Edges {
        int base = 0;
        std::vector<std::int64_t> raised;
    };

    /// With a reader started into `rec` on line 17: prime it, clear the chip's
    /// log, then raise `n` edges one at a time, each once the reading of the
    /// one before has arrived.
    template <typename Rec>
    void primeThenRaise(Rec& rec, int n, Edges& edges) {
        ASSERT_NO_FATAL_FAILURE(prime(17, rec));
        chip->clearLog();
        edges.base = rec.count();
        for (int i = 1; i <= n; ++i) {
            edges.raised.push_back(stampOf(Clock::now()));
            fakedev::injectEdge(17);
            ASSERT_TRUE(rec.waitCount(edges.base + i)) << "edge " << i;
        }
    }

    /// The reader's worker has ended (its run flag is down, after its last message).
    bool workerEnded() const {
        return waitFor([&] { return !support::record(*device).irqRunning.load(); });
    }
};

Writes linesWrites(const std::string& pin) {
    const std::string line = "/sys/class/gpio/gpio" + pin;
    return {{"/sys/class/gpio/export", pin},
            {line + "/direction", "in"},
            {line + "/edge", "rising"},
            {"/sys/class/gpio/unexport", pin}};
}

/// The writes of a worker that ended by itself: no unexport.
Writes withoutUnexport(const std::string& pin) {
    Writes w = linesWrites(pin);
    w.pop_back();
    return w;
}

Paths linesOpened(const std::string& pin) {
    const std::string line = "/sys/class/gpio/gpio" + pin;
    return {"/sys/class/gpio/export", line + "/direction", line + "/edge", line + "/value",
            "/sys/class/gpio/unexport"};
}

TEST_F(Gpio, Line17WritesExactlyTheSysfsFilesAndUnexportsOnStop) {
    RawRecorder rec;
    const auto t0 = Clock::now();
    ASSERT_TRUE(device->startInterruptDrivenReading(17, rec.callback()));
    ASSERT_TRUE(waitValueOpen(17));
    EXPECT_GE(Clock::now() - t0, 100ms) << "the line is watched only after the export pause";
    EXPECT_TRUE(fakedev::gpioExported(17));

    device->stopInterruptDrivenReading();
    EXPECT_EQ(fakedev::gpioWrites(), linesWrites("17"));
    EXPECT_EQ(fakedev::gpioOpened(), linesOpened("17"));
    EXPECT_FALSE(fakedev::gpioExported(17));
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0) << "value file closed, bus never opened";
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{std::string(text::kIrqStart), std::string(text::kIrqEnd)}));
    EXPECT_EQ(log.entries().back().level, LogLevel::Info);
    EXPECT_TRUE(workerEnded());
}

TEST_F(Gpio, OneCallbackPerRisingEdge) {
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, rec.callback()));
    Edges edges;
    ASSERT_NO_FATAL_FAILURE(primeThenRaise(rec, 5, edges));
    std::this_thread::sleep_for(250ms);  // more than two poll time-outs
    device->stopInterruptDrivenReading();

    EXPECT_EQ(rec.count(), edges.base + 5);
    int bursts = 0;
    for (const auto& e : chip->log()) {
        EXPECT_EQ(e.dir, navletsim::Direction::Read);
        EXPECT_EQ(e.reg, chipreg::ACC_DATA);
        EXPECT_EQ(e.length, 18u);
        ++bursts;
    }
    EXPECT_EQ(bursts, 5) << "one raw burst per edge";
    for (const auto& c : rec.calls()) {
        EXPECT_NE(c.thread, std::this_thread::get_id());
    }
    EXPECT_FALSE(fakedev::gpioExported(17));
    EXPECT_EQ(log.count(text::kIrqEnd), 1);
}

TEST_F(Gpio, TimedReaderStampsEachReadingWithItsEdge) {
    // The stamp is the moment poll reported the edge: after the edge was
    // raised, and before the transaction that read the reading.
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReadingTimed(17, rec.timedCallback()));
    Edges edges;
    ASSERT_NO_FATAL_FAILURE(primeThenRaise(rec, 3, edges));
    device->stopInterruptDrivenReading();

    const auto calls = rec.calls();
    std::vector<navletsim::LogEntry> reads;  // the bursts, without the reader's mode checks
    for (const auto& e : chip->log()) {
        if (e.reg == chipreg::ACC_DATA && e.length == 18) {
            reads.push_back(e);
        }
    }
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(edges.base + 3));
    ASSERT_EQ(reads.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& call = calls[static_cast<std::size_t>(edges.base) + i];
        EXPECT_GE(call.stamp, edges.raised[i]);
        EXPECT_LE(call.stamp, stampOf(reads[i].time));
    }
}

TEST_F(Gpio, NoEdgeMeansNoCallbackAndNoBusTraffic) {
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, rec.callback()));
    ASSERT_TRUE(waitValueOpen(17));
    std::this_thread::sleep_for(350ms);  // three poll time-outs
    EXPECT_EQ(rec.count(), 0);
    EXPECT_TRUE(chip->log().empty());
    EXPECT_EQ(fakedev::openFakeDescriptors(), 1) << "the value file only: the bus was never opened";
    EXPECT_EQ(fakedev::gpioWakes(17), 0);
    device->stopInterruptDrivenReading();
    EXPECT_EQ(rec.count(), 0);
}

TEST_F(Gpio, DestructionUnexportsTheLine) {
    auto owned = std::make_unique<BNO055>(0x28, on.rig.path);  // on the rig's bus
    owned->setLogger(log.logger());
    RawRecorder rec;
    ASSERT_TRUE(owned->startInterruptDrivenReading(17, rec.callback()));
    ASSERT_NO_FATAL_FAILURE(prime(17, rec));
    EXPECT_TRUE(fakedev::gpioExported(17));
    owned.reset();
    EXPECT_FALSE(fakedev::gpioExported(17)) << "unexported before the destruction completed";
    EXPECT_EQ(fakedev::gpioWrites(), linesWrites("17"));
    EXPECT_EQ(log.count(text::kIrqEnd), 1);
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0) << "value file and bus closed";
}

TEST_F(Gpio, MissingValueFileEndsTheReaderByItselfAndALaterStartWorks) {
    fakedev::failGpioOpen("/value");
    RawRecorder first;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, first.callback()));
    ASSERT_TRUE(waitFor([&] { return log.has(text::kIrqNoValue); }));
    ASSERT_TRUE(workerEnded()) << "ended by itself";
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, text::kIrqStart);
    EXPECT_EQ(entries[1].text, text::kIrqNoValue);
    EXPECT_EQ(entries[1].level, LogLevel::Error);
    // Then the pin, the path and the cause, also offered by a call.
    EXPECT_EQ(entries[2].text,
              "GPIO 17: cannot open /sys/class/gpio/gpio17/value: No such file or directory");
    EXPECT_EQ(entries[2].level, LogLevel::Error);
    EXPECT_EQ(device->interruptLineError(), entries[2].text);
    // The line stays exported: no unexport after a failed open.
    EXPECT_TRUE(fakedev::gpioExported(17));
    EXPECT_EQ(fakedev::gpioWrites(), withoutUnexport("17"));

    device->stopInterruptDrivenReading();  // only joins the ended worker
    EXPECT_EQ(log.count(text::kIrqEnd), 0);

    // A later start works (the export write now fails, unnoticed).
    fakedev::clearGpioFailures();
    fakedev::clearGpioRecord();
    RawRecorder second;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, second.callback()));
    ASSERT_NO_FATAL_FAILURE(prime(17, second));
    device->stopInterruptDrivenReading();
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(log.count(text::kIrqStart), 2);
    EXPECT_EQ(log.count(text::kIrqEnd), 1);
    EXPECT_FALSE(fakedev::gpioExported(17));
}

TEST_F(Gpio, WithoutSysfsGpioTheReaderEndsAtOnceWithoutThePause) {
    fakedev::failGpioOpen("/export");  // nothing can be exported, no line file appears
    RawRecorder first;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, first.callback()));
    ASSERT_TRUE(workerEnded());
    ASSERT_TRUE(log.has(text::kIrqNoValue));
    // The pause follows only an export file that opened; none did.
    EXPECT_TRUE(fakedev::gpioOpened().empty());
    EXPECT_TRUE(fakedev::gpioWrites().empty());

    // A later start joins the ended worker and starts a new one.
    RawRecorder second;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, second.callback()));
    ASSERT_TRUE(waitFor([&] { return log.count(text::kIrqNoValue) == 2; }));
    EXPECT_EQ(log.count(text::kIrqStart), 2);
    device->stopInterruptDrivenReading();
    EXPECT_TRUE(workerEnded());
}

TEST_F(Gpio, NegativeLineNumberGivesGpioMinus1Paths) {
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading(-1, rec.callback()));
    ASSERT_TRUE(waitValueOpen(-1));
    device->stopInterruptDrivenReading();
    EXPECT_EQ(fakedev::gpioWrites(), linesWrites("-1"));
    EXPECT_EQ(fakedev::gpioOpened(), linesOpened("-1"));
}

TEST_F(Gpio, NegativeLineThatCannotBeOpenedEndsByItself) {
    fakedev::failGpioOpen("gpio-1/value");  // as the kernel has no line -1
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading(-1, rec.callback()));
    ASSERT_TRUE(workerEnded());
    EXPECT_TRUE(log.has(text::kIrqNoValue));
    EXPECT_EQ(fakedev::gpioWrites(), withoutUnexport("-1"));
}

TEST_F(Gpio, SecondStartWhileRunningIsRefused) {
    RawRecorder first;
    ASSERT_TRUE(device->startInterruptDrivenReading(17, first.callback()));
    auto token = std::make_shared<int>(0);
    EXPECT_FALSE(device->startInterruptDrivenReading(18, [token](const BNO055::RawSensorData&) {}));
    EXPECT_EQ(token.use_count(), 1);
    ASSERT_NO_FATAL_FAILURE(prime(17, first));
    device->stopInterruptDrivenReading();
    EXPECT_EQ(log.count(text::kIrqStart), 1);
    EXPECT_FALSE(opened("/sys/class/gpio/gpio18/value"));
}

TEST_F(Gpio, StopOnAStoppedReaderReturnsAtOnce) {
    device->stopInterruptDrivenReading();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(fakedev::gpioOpened().empty());
}

// --- Timed mode -----------------------------------------------------------------------

class Timed : public ::testing::Test {
protected:
    fakedev::GpioSession gpio;  // catches any stray sysfs access
    SimDevice sim;
    BNO055& dev = sim.device;
};

TEST_F(Timed, OpenTransportReadsEvery10msWithoutTouchingSysfs) {
    ASSERT_NO_FATAL_FAILURE(sim.toNdof());
    RawRecorder rec;
    // At most 50 in half a second: each tick sleeps 10 ms first.
    ASSERT_NO_FATAL_FAILURE(expectRate(
        rec, [&] { return dev.startInterruptDrivenReading(17, rec.callback()); },
        [&] { dev.stopInterruptDrivenReading(); },
        {.period = 10ms, .readings = 20, .window = 500ms, .most = 50}));

    const auto calls = rec.calls();
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i].time - calls[i - 1].time, 10ms - 100us) << i;
    }
    EXPECT_TRUE(fakedev::gpioOpened().empty());
    EXPECT_TRUE(fakedev::gpioWrites().empty());
    EXPECT_EQ(sim.log.texts(), (std::vector<std::string>{std::string(text::kIrqStart),
                                                         std::string(text::kTimedEnd)}));
    const auto reads = sim.reads();
    ASSERT_GE(reads.size(), calls.size());
    for (const auto& r : reads) {
        EXPECT_EQ(r.reg, chipreg::ACC_DATA);
        EXPECT_EQ(r.length, 18u);
    }
}

TEST_F(Timed, TimedReaderStampsEachReadingAfterItsTransaction) {
    ASSERT_NO_FATAL_FAILURE(sim.toNdof());
    RawRecorder rec;
    const auto start = stampOf(Clock::now());
    ASSERT_TRUE(dev.startInterruptDrivenReadingTimed(17, rec.timedCallback()));
    ASSERT_TRUE(rec.waitCount(5));
    dev.stopInterruptDrivenReading();
    expectStampsAfterTheirTransactions(rec.calls(), sim.reads(), 18, start);
}

TEST_F(Timed, FailedTicksAreSkippedSilently) {
    ASSERT_NO_FATAL_FAILURE(sim.toNdof());
    RawRecorder rec;
    ASSERT_TRUE(dev.startInterruptDrivenReading(17, rec.callback()));
    ASSERT_TRUE(rec.waitCount(3));
    sim.probe->present = false;
    ASSERT_TRUE(waitFor([&] { return sim.log.count(text::kDrop) >= 3; }));
    sim.probe->present = true;
    const int after = rec.count();
    EXPECT_TRUE(rec.waitCount(after + 3));
    dev.stopInterruptDrivenReading();
    EXPECT_EQ(sim.log.count(text::kRawFail), 0) << "the reader adds no message of its own";
    EXPECT_EQ(sim.log.count(text::kTimedEnd), 1);
}

TEST_F(Timed, TransportWithoutBeginUsesGpioMode) {
    ASSERT_EQ(sim.probe->opens.load(), 0);
    RawRecorder rec;
    ASSERT_TRUE(dev.startInterruptDrivenReading(17, rec.callback()));
    ASSERT_NO_FATAL_FAILURE(prime(17, rec));  // the first read opens the bus
    EXPECT_EQ(sim.probe->opens.load() - sim.probe->closes.load(), 1) << "the bus is open";
    dev.stopInterruptDrivenReading();
    EXPECT_EQ(fakedev::gpioWrites(), linesWrites("17"));
    EXPECT_EQ(sim.log.count(text::kIrqEnd), 1);
    EXPECT_EQ(sim.log.count(text::kTimedEnd), 0);
}

TEST_F(Timed, ModeChoiceDoesNotRaceWithAReaderThatReopensTheBus) {
    // A raw reader that cannot read reopens the bus at the end of every
    // failed burst; the interrupt-driven worker meanwhile looks at the bus
    // state to choose its mode. (ThreadSanitizer checks the access.)
    ASSERT_NO_FATAL_FAILURE(sim.toNdof());
    sim.chip->failFor(10s, refusalOf(navletsim::Match::Reads, chipreg::ACC_DATA));
    ASSERT_TRUE(dev.startRawAsyncReading(-1.0, nullptr));
    ASSERT_TRUE(waitFor([&] { return sim.probe->closes.load() >= 2; }));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(dev.startInterruptDrivenReading(17, nullptr));
        std::this_thread::sleep_for(5ms);
        dev.stopInterruptDrivenReading();
    }
    dev.stopRawAsyncReading();
    sim.chip->clearFaults();
    EXPECT_EQ(sim.log.count(text::kIrqStart), 5);
    EXPECT_EQ(sim.log.count(text::kIrqEnd) + sim.log.count(text::kTimedEnd), 5);
}

}  // namespace

// SPDX-License-Identifier: MIT
// Releasing a device's record while its readers run: destruction
// stops the all-data, raw and interrupt-driven readers in that order before
// the bus closes; move assignment stops the target's readers without letting
// them touch what came from the source. The fake GPIO tree is on, so that a
// reader in the wrong mode never reaches the host's real sysfs.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "navletsim/fakedev.hpp"
#include "private_record.hpp"
#include "reader_fixture.hpp"

using namespace readertest;
namespace fakedev = navletsim::fakedev;

namespace {

/// A device whose lifetime the test controls, on a SimTransport whose probe
/// and log outlive it.
struct OwnedDevice {
    std::shared_ptr<navletsim::VirtualChip> chip = std::make_shared<navletsim::VirtualChip>(
        fastTiming(), navletsim::MotionParams::turning(90));
    std::shared_ptr<navletsim::TransportProbe> probe;
    LogSink log;
    std::unique_ptr<BNO055> device;

    OwnedDevice() {
        auto transport = std::make_unique<navletsim::SimTransport>(chip);
        probe = transport->probe();
        device = std::make_unique<BNO055>(std::move(transport));
        device->setLogger(log.logger(probe));
    }
    /// Open the bus (so the interrupt-driven reader runs timed) and go to NDOF.
    void open() {
        device->setMode(navletlib::OpMode::NDOF);
        ASSERT_EQ(probe->opens.load() - probe->closes.load(), 1) << "the bus is open";
        chip->clearLog();
    }
};

std::size_t indexOf(const std::vector<LogSink::Entry>& entries, std::string_view message) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text == message) {
            return i;
        }
    }
    return entries.size();
}

class Lifecycle : public ::testing::Test {
protected:
    fakedev::GpioSession gpio;
};

TEST_F(Lifecycle, DestructionStopsAllThreeReadersInOrderBeforeTheBusCloses) {
    OwnedDevice d;
    ASSERT_NO_FATAL_FAILURE(d.open());
    std::atomic<bool> destroyed{false};
    std::atomic<int> late{0};
    std::atomic<int> all{0}, raw{0}, irq{0};
    ASSERT_TRUE(d.device->startAsyncReading(50.0, [&](const BNO055::AllData&) {
        late += destroyed.load() ? 1 : 0;
        ++all;
    }));
    ASSERT_TRUE(d.device->startRawAsyncReading(100.0, [&](const BNO055::RawSensorData&) {
        late += destroyed.load() ? 1 : 0;
        ++raw;
    }));
    ASSERT_TRUE(d.device->startInterruptDrivenReading(17, [&](const BNO055::RawSensorData&) {
        late += destroyed.load() ? 1 : 0;
        ++irq;
    }));
    ASSERT_TRUE(waitFor([&] { return all >= 3 && raw >= 3 && irq >= 3; }))
        << "each reader delivers to its own callback";

    d.device.reset();
    destroyed = true;
    const int atEnd = all + raw + irq;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(all + raw + irq, atEnd) << "no callback after the destructor returned";
    EXPECT_EQ(late.load(), 0);

    // The three end messages, in the order all-data, raw, interrupt-driven, all before the close.
    const auto entries = d.log.entries();
    const auto allEnd = indexOf(entries, text::kAllEnd);
    const auto rawEnd = indexOf(entries, text::kRawEnd);
    const auto irqEnd = indexOf(entries, text::kTimedEnd);
    ASSERT_LT(allEnd, entries.size());
    ASSERT_LT(rawEnd, entries.size());
    ASSERT_LT(irqEnd, entries.size());
    EXPECT_LT(allEnd, rawEnd);
    EXPECT_LT(rawEnd, irqEnd);
    EXPECT_EQ(irqEnd, entries.size() - 1) << "nothing is logged after the last reader ended";
    for (const auto i : {allEnd, rawEnd, irqEnd}) {
        EXPECT_EQ(entries[i].closesBefore, 0) << entries[i].text << " came after the bus closed";
    }
    EXPECT_EQ(d.probe->closes.load(), 1);
    EXPECT_TRUE(d.probe->destroyed.load());
    EXPECT_EQ(d.probe->closedOperations.load(), 0);
    EXPECT_TRUE(fakedev::gpioOpened().empty());
}

TEST_F(Lifecycle, DestructionWakesSleepingReadersAtOnce) {
    OwnedDevice d;
    ASSERT_NO_FATAL_FAILURE(d.open());
    std::atomic<int> calls{0};
    // Periods of 1000 s and 2000 s: a destructor that waited out the sleeps
    // would never return within the test's time limit.
    ASSERT_TRUE(d.device->startAsyncReading(0.001, [&](const BNO055::AllData&) { ++calls; }));
    ASSERT_TRUE(
        d.device->startRawAsyncReading(0.0005, [&](const BNO055::RawSensorData&) { ++calls; }));
    ASSERT_TRUE(waitFor([&] { return calls >= 2; }));
    d.device.reset();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(d.log.count(text::kAllEnd), 1);
    EXPECT_EQ(d.log.count(text::kRawEnd), 1);
}

TEST_F(Lifecycle, DestructionJoinsAWorkerThatEndedByItself) {
    OwnedDevice d;  // bus not open: GPIO mode
    fakedev::failGpioOpen("/value");
    ASSERT_TRUE(d.device->startInterruptDrivenReading(17, nullptr));
    ASSERT_TRUE(waitFor([&] { return d.log.has(text::kIrqNoValue); }));
    ASSERT_TRUE(waitFor([&] { return !support::record(*d.device).irqRunning.load(); }))
        << "ended by itself";
    d.device.reset();
    EXPECT_EQ(d.log.count(text::kIrqEnd), 0);
    EXPECT_EQ(d.probe->closes.load(), 0) << "the bus was never opened";
    EXPECT_TRUE(d.probe->destroyed.load());
}

TEST_F(Lifecycle, DestructionWithoutReadersStillClosesTheBus) {
    OwnedDevice d;
    ASSERT_NO_FATAL_FAILURE(d.open());
    d.device.reset();
    EXPECT_EQ(d.probe->closes.load(), 1);
    EXPECT_TRUE(d.log.entries().empty());
}

// Rounds of the same assignment, each its own case: the timing of the
// target's busy readers differs from one to the next.
class MoveAssignmentRound : public Lifecycle, public ::testing::WithParamInterface<int> {};

TEST_P(MoveAssignmentRound, StopsTheTargetsReadersWithoutTouchingTheSource) {
    // The target's raw reader never sleeps, so it is always in the middle of
    // a cycle; it must not read through the record the target takes over.
    OwnedDevice target, source;
    ASSERT_NO_FATAL_FAILURE(target.open());
    ASSERT_NO_FATAL_FAILURE(source.open());
    std::atomic<int> targetCalls{0};
    ASSERT_TRUE(target.device->startRawAsyncReading(
        -1.0, [&](const BNO055::RawSensorData&) { ++targetCalls; }));
    ASSERT_TRUE(
        target.device->startAsyncReading(-1.0, [&](const BNO055::AllData&) { ++targetCalls; }));
    ASSERT_TRUE(waitFor([&] { return targetCalls >= 20; }));

    *target.device = std::move(*source.device);

    // The target's readers ended before the assignment returned, and its
    // old bus is closed; the source's bus is open and now the target's.
    EXPECT_EQ(target.log.count(text::kRawEnd), 1);
    EXPECT_EQ(target.log.count(text::kAllEnd), 1);
    EXPECT_EQ(target.probe->closes.load(), 1);
    EXPECT_TRUE(target.probe->destroyed.load());
    EXPECT_EQ(source.probe->closes.load(), 0);
    EXPECT_TRUE(source.chip->log().empty()) << "a reader of the target read the source's chip";
    EXPECT_TRUE(source.log.entries().empty());

    const int atAssignment = targetCalls;
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(targetCalls.load(), atAssignment);

    // The moved-in record works as before, with the source's logger.
    EXPECT_TRUE(target.device->getRawSensorDataNoexcept().has_value());
    EXPECT_EQ(source.chip->log().size(), 1u);
    RawRecorder rec;
    ASSERT_TRUE(target.device->startRawAsyncReading(100.0, rec.callback()));
    EXPECT_TRUE(rec.waitCount(2));
    target.device->stopRawAsyncReading();
    EXPECT_EQ(source.log.count(text::kRawEnd), 1);
    target.device.reset();
    EXPECT_EQ(source.probe->closes.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, MoveAssignmentRound, ::testing::Range(0, 10));

// The readers work on the record: a device moved while they run takes them
// along, and they keep delivering (the automatic save included) from the
// object moved to, which also stops them.
TEST_F(Lifecycle, MovingADeviceTakesItsRunningReadersAlong) {
    OwnedDevice d;
    ASSERT_NO_FATAL_FAILURE(d.open());
    std::atomic<int> all{0};
    std::atomic<int> raw{0};
    ASSERT_TRUE(d.device->startAsyncReading(-1.0, [&](const BNO055::AllData&) { ++all; }));
    ASSERT_TRUE(d.device->startRawAsyncReading(-1.0, [&](const BNO055::RawSensorData&) { ++raw; }));
    ASSERT_TRUE(waitFor([&] { return all >= 5 && raw >= 5; }));

    auto moved = std::make_unique<BNO055>(std::move(*d.device));
    d.device.reset();  // the moved-from handle owns nothing: its destruction stops nothing
    EXPECT_EQ(d.log.count(text::kAllEnd) + d.log.count(text::kRawEnd), 0);
    const int allAtMove = all;
    const int rawAtMove = raw;
    ASSERT_TRUE(waitFor([&] { return all >= allAtMove + 5 && raw >= rawAtMove + 5; }));

    // Move assignment into a handle without readers: they stay running too.
    BNO055 target(std::make_unique<navletsim::SimTransport>(d.chip));
    target = std::move(*moved);
    const int allAtAssignment = all;
    ASSERT_TRUE(waitFor([&] { return all >= allAtAssignment + 5; }));
    EXPECT_TRUE(target.getRawSensorDataNoexcept().has_value());

    target.stopAsyncReading();
    target.stopRawAsyncReading();
    EXPECT_EQ(d.log.count(text::kAllEnd), 1);
    EXPECT_EQ(d.log.count(text::kRawEnd), 1);
    const int allAtStop = all;
    const int rawAtStop = raw;
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(all.load(), allAtStop);
    EXPECT_EQ(raw.load(), rawAtStop);
    EXPECT_EQ(d.probe->closes.load(), 0) << "the bus came along with the readers";
}

// A device destroyed from inside a callback of one of its own readers (a
// garbage collector may run there): the release must not join the thread it
// runs on. Each reader in turn is the one whose callback destroys the device
// while the other two run.
class ReleasedFromOwnCallback : public ::testing::TestWithParam<int> {
protected:
    fakedev::GpioSession gpio;
};

TEST_P(ReleasedFromOwnCallback, TheWorkerEndsAndFreesTheRecordItself) {
    const int destroyer = GetParam();  // 0 all-data, 1 raw, 2 interrupt-driven (timed)
    OwnedDevice d;
    ASSERT_NO_FATAL_FAILURE(d.open());
    std::atomic<bool> go{false};
    std::atomic<bool> released{false};
    std::atomic<int> afterRelease{0};
    std::thread::id releasingThread;
    std::atomic<int> calls[3] = {0, 0, 0};
    const auto onReading = [&](int reader) {
        if (released.load()) {
            ++afterRelease;
            return;
        }
        ++calls[reader];
        if (reader == destroyer && go.load()) {
            releasingThread = std::this_thread::get_id();
            d.device.reset();
            released = true;
        }
    };
    ASSERT_TRUE(d.device->startAsyncReading(100.0, [&](const BNO055::AllData&) { onReading(0); }));
    ASSERT_TRUE(
        d.device->startRawAsyncReading(100.0, [&](const BNO055::RawSensorData&) { onReading(1); }));
    ASSERT_TRUE(d.device->startInterruptDrivenReading(
        17, [&](const BNO055::RawSensorData&) { onReading(2); }));
    ASSERT_TRUE(waitFor([&] { return calls[0] >= 2 && calls[1] >= 2 && calls[2] >= 2; }));
    go = true;  // published after the starts returned

    // The transport is deleted with the record, by the released worker as its last step.
    ASSERT_TRUE(waitFor([&] { return d.probe->destroyed.load(); })) << "the record was never freed";
    ASSERT_TRUE(released.load());
    EXPECT_EQ(d.probe->closes.load(), 1);
    EXPECT_EQ(d.probe->closedOperations.load(), 0);
    EXPECT_EQ(afterRelease.load(), 0);
    const auto entries = d.log.entries();
    for (const auto end : {text::kAllEnd, text::kRawEnd, text::kTimedEnd}) {
        EXPECT_EQ(d.log.count(end), 1) << end;
    }
    // The destroying worker's own end message comes from its own thread,
    // after its callback has returned.
    const std::string_view ownEnd = destroyer == 0   ? text::kAllEnd
                                    : destroyer == 1 ? text::kRawEnd
                                                     : text::kTimedEnd;
    const auto i = indexOf(entries, ownEnd);
    ASSERT_LT(i, entries.size());
    EXPECT_EQ(entries[i].thread, releasingThread);
}

INSTANTIATE_TEST_SUITE_P(EachReader, ReleasedFromOwnCallback, ::testing::Values(0, 1, 2));

TEST_F(Lifecycle, ACallbackStoppingItsOwnReaderEndsItWithoutJoining) {
    OwnedDevice d;
    ASSERT_NO_FATAL_FAILURE(d.open());
    std::atomic<int> calls{0};
    ASSERT_TRUE(d.device->startRawAsyncReading(200.0, [&](const BNO055::RawSensorData&) {
        if (++calls == 3) {
            d.device->stopRawAsyncReading();
        }
    }));
    ASSERT_TRUE(waitFor([&] { return d.log.has(text::kRawEnd); }));
    EXPECT_EQ(calls.load(), 3);
    // Restarted from the controlling thread, which joins the ended worker.
    RawRecorder rec;
    ASSERT_TRUE(d.device->startRawAsyncReading(200.0, rec.callback()));
    EXPECT_TRUE(rec.waitCount(2));
    d.device.reset();
    EXPECT_EQ(d.log.count(text::kRawEnd), 2);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The INT-line readers on a Transport that brings an interrupt source (the
// virtual chip's INT pin through SimTransport): the interrupt-driven reader
// reads once per edge and clears each one, the motion event reader takes
// each edge's events, both listen once their start has returned, and a
// source that fails is reported once and ends the reader.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "navletsim/fakedev.hpp"
#include "private_record.hpp"
#include "reader_fixture.hpp"

using namespace readertest;
using navletlib::MotionEvent;
namespace fakedev = navletsim::fakedev;

namespace {

/// A device in `mode` on a Transport whose interrupt source is on.
struct OnTransport {
    fakedev::GpioSession gpio;  // catches any stray sysfs access
    SimDevice sim{std::make_shared<navletsim::VirtualChip>(fastTiming())};
    BNO055& dev = sim.device;

    explicit OnTransport(navletlib::OpMode mode) {
        sim.probe->interrupts = true;
        EXPECT_TRUE(dev.begin(mode));
    }

    /// Clears of the chip's interrupt (RST_INT writes) in its log.
    int clears() const {
        int n = 0;
        for (const auto& e : sim.chip->log()) {
            if (e.dir == navletsim::Direction::Write && e.reg == chipreg::SYS_TRIGGER &&
                !e.bytes.empty() && (e.bytes[0] & chipreg::TRIGGER_RST_INT) != 0) {
                ++n;
            }
        }
        return n;
    }
};

TEST(TransportInterrupts, InterruptDrivenReaderReadsOnceForEachEdgeAndClearsIt) {
    OnTransport t(navletlib::OpMode::NDOF);
    t.dev.setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    t.sim.chip->clearLog();
    RawRecorder rec;
    const auto start = stampOf(Clock::now());
    ASSERT_TRUE(t.dev.startInterruptDrivenReadingTimed(17, rec.timedCallback()));
    ASSERT_TRUE(rec.waitCount(10));
    t.dev.stopInterruptDrivenReading();

    // The timed mode reads without clearing; here every reading follows an
    // edge and is followed by a clear (plus the one at the start).
    const auto calls = rec.calls();
    EXPECT_GE(t.clears(), static_cast<int>(calls.size()) + 1);
    std::int64_t previous = start;
    for (const auto& c : calls) {
        EXPECT_GT(c.stamp, previous);
        EXPECT_LE(c.stamp, stampOf(c.time));
        previous = c.stamp;
    }
    EXPECT_EQ(t.sim.log.count(text::kIrqEnd), 1);
    EXPECT_EQ(t.sim.log.count(text::kTimedEnd), 0);
    EXPECT_TRUE(fakedev::gpioOpened().empty());
    EXPECT_EQ(t.dev.interruptLineError(), "");
}

TEST(TransportInterrupts, NoEdgeMeansNoReading) {
    OnTransport t(navletlib::OpMode::NDOF);  // no interrupt routed to the pin
    RawRecorder rec;
    ASSERT_TRUE(t.dev.startInterruptDrivenReading(17, rec.callback()));
    std::this_thread::sleep_for(300ms);
    t.dev.stopInterruptDrivenReading();
    EXPECT_EQ(rec.count(), 0) << "a timed mode would have read about 30 times";
}

TEST(TransportInterrupts, MotionEventReaderListensOnceItsStartReturns) {
    OnTransport t(navletlib::OpMode::AMG);
    t.dev.enableMotionEvent(MotionEvent::AccelHighG);
    Recorder<MotionEvent> rec;
    ASSERT_TRUE(t.dev.startMotionEventReading(17, rec.timedCallback()));
    const auto raised = stampOf(Clock::now());
    t.sim.chip->raiseInterrupt(chipreg::INT_ACC_HIGH_G);  // at once: no wait for the worker
    ASSERT_TRUE(rec.waitCount(1));
    std::this_thread::sleep_for(100ms);
    t.dev.stopMotionEventReading();
    const auto calls = rec.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, MotionEvent::AccelHighG);
    EXPECT_GE(calls[0].stamp, raised);
    EXPECT_FALSE(t.sim.chip->intPin()) << "the reader cleared the interrupt";
}

/// The two readers of the INT line, as these tests drive them.
struct LineReader {
    const char* name;
    std::function<bool(BNO055&, std::function<void()>)> start;
    std::function<void(BNO055&)> stop;
    std::function<bool(BNO055&)> running;  // the worker's run flag
};

const LineReader kReaders[] = {
    {"InterruptDriven",
     [](BNO055& d, std::function<void()> seen) {
         return d.startInterruptDrivenReading(17, [seen](const auto&) { seen(); });
     },
     [](BNO055& d) { d.stopInterruptDrivenReading(); },
     [](BNO055& d) { return support::record(d).irqRunning.load(); }},
    {"MotionEvents",
     [](BNO055& d, std::function<void()> seen) {
         return d.startMotionEventReading(17, [seen](MotionEvent, std::int64_t) { seen(); });
     },
     [](BNO055& d) { d.stopMotionEventReading(); },
     [](BNO055& d) { return d.isMotionEventReading(); }},
};

class LostSource : public ::testing::TestWithParam<LineReader> {};

TEST_P(LostSource, IsReportedOnceAndEndsTheReaderWithoutReadings) {
    const LineReader& r = GetParam();
    OnTransport t(navletlib::OpMode::AMG);
    std::atomic<int> deliveries{0};
    ASSERT_TRUE(r.start(t.dev, [&] { ++deliveries; }));
    t.sim.probe->interruptLost = true;
    ASSERT_TRUE(waitFor([&] { return !r.running(t.dev); }));
    t.sim.chip->clearLog();
    t.sim.chip->raiseInterrupt(chipreg::INT_ACC_HIGH_G);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(deliveries.load(), 0);
    EXPECT_TRUE(t.sim.reads().empty()) << "nothing is read once the line is lost";
    int warnings = 0;
    for (const auto& e : t.sim.log.entries()) {
        warnings += e.level == LogLevel::Warning ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_NE(t.dev.interruptLineError(), "");
    r.stop(t.dev);  // joins the ended worker

    t.sim.probe->interruptLost = false;
    ASSERT_TRUE(r.start(t.dev, [&] { ++deliveries; })) << "a later start begins afresh";
    EXPECT_EQ(t.dev.interruptLineError(), "");
    r.stop(t.dev);
}

INSTANTIATE_TEST_SUITE_P(Readers, LostSource, ::testing::ValuesIn(kReaders), support::CaseName{});

}  // namespace

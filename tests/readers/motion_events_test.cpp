// SPDX-License-Identifier: MIT
// The motion event reader against the virtual chip: each motion event raised
// by a motion of the chip, through its INT pin on an emulated GPIO line,
// delivered once with its kind; the Transport's status polling; stopping
// during a wait; one reader of the INT pin at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "navletsim/fakedev.hpp"
#include "reader_fixture.hpp"

using namespace readertest;
using navletlib::MotionEvent;
namespace fakedev = navletsim::fakedev;

namespace {

constexpr const char* kChip0 = "/dev/gpiochip0";
constexpr unsigned kIntLine = 4;
constexpr double kG = navletsim::STANDARD_GRAVITY;

using EventRecorder = Recorder<MotionEvent>;

struct EventCase {
    const char* name;
    MotionEvent event;
    std::function<void(BNO055&)> configure;
    navletsim::MotionParams motion;  // starts once the reader waits
};

// In AMG: accelerometer ±4 g, gyroscope ±2000 °/s. Each motion raises its
// event once and then holds still in its new state, so the condition ends
// (a slope) or lasts (a level) without raising it again.
const std::vector<EventCase>& eventCases() {
    static const std::vector<EventCase> cases{
        // A push growing 1 g in 0.2 s: slopes of about 50 mg per 10 ms sample.
        {"AccelAnyMotion", MotionEvent::AccelAnyMotion,
         [](BNO055& d) {
             d.setAnyMotion({31.25, 4, {}});
         },
         navletsim::MotionParams::push(kG, 0.2)},
        // 2 g along X within 0.1 s, held.
        {"AccelHighG", MotionEvent::AccelHighG,
         [](BNO055& d) {
             d.setHighG({1500, 20, {true, false, false}});
         },
         navletsim::MotionParams::push(2 * kG, 0.1)},
        // Lying still for a second.
        {"AccelNoMotion", MotionEvent::AccelNoMotion,
         [](BNO055& d) {
             d.setNoMotion({navletlib::NoMotionKind::NoMotion, 15.625, 1, {}});
         },
         navletsim::MotionParams::still()},
        // A spin growing to 400 °/s in 0.2 s: slopes of 20 °/s per sample.
        {"GyroAnyMotion", MotionEvent::GyroAnyMotion,
         [](BNO055& d) {
             d.setGyroAnyMotion({10, 4, 8, {}});
         },
         navletsim::MotionParams::spinUp(400, 0.2)},
        // The same spin passing 250 °/s on Z for 25 ms.
        {"GyroHighRate", MotionEvent::GyroHighRate,
         [](BNO055& d) {
             d.setGyroHighRate({{1937.5, 2.5}, {1937.5, 2.5}, {250, 25}, {false, false, true}});
         },
         navletsim::MotionParams::spinUp(400, 0.1)},
    };
    return cases;
}

/// One device in AMG on a fake I2C bus, its chip's INT pin wired to line 4
/// of an emulated GPIO chip; shared by the cases (one begin).
class MotionEvents : public ::testing::TestWithParam<EventCase> {
protected:
    struct Bench {
        std::shared_ptr<navletsim::VirtualChip> chip =
            std::make_shared<navletsim::VirtualChip>(fastTiming());
        fakedev::I2cRegistration i2c{support::uniquePath("/dev/i2c-navlet-events"), chip, 0x28};
        fakedev::GpioChipRegistration gpio{kChip0, "pinctrl", fakedev::numberedLines("GPIO", 8)};
        fakedev::IntWire wire{chip, kChip0, kIntLine};
        BNO055 device{0x28, i2c.path()};
    };
    static void SetUpTestSuite() {
        bench_ = new Bench;
        ASSERT_TRUE(bench_->device.begin(navletlib::OpMode::AMG));
    }
    static void TearDownTestSuite() {
        delete bench_;
        bench_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(bench_, nullptr); }
    void TearDown() override {
        bench_->device.stopMotionEventReading();
        for (const auto& c : eventCases()) {
            bench_->device.enableMotionEvent(c.event, false);
        }
        bench_->chip->startMotion(navletsim::MotionParams::still());
    }
    static Bench* bench_;
};
MotionEvents::Bench* MotionEvents::bench_ = nullptr;

TEST_P(MotionEvents, AMotionRaisesItsEventDeliveredOnceWithTheEdgesTime) {
    const EventCase& c = GetParam();
    BNO055& device = bench_->device;
    c.configure(device);
    device.enableMotionEvent(c.event);
    EventRecorder rec;
    ASSERT_TRUE(device.startMotionEventReading(kChip0, kIntLine, rec.timedCallback()));
    ASSERT_TRUE(waitFor([] { return fakedev::lineConsumer(kChip0, kIntLine) == "navlet"; }));
    const auto started = Clock::now();
    bench_->chip->startMotion(c.motion);

    ASSERT_TRUE(rec.waitCount(1, 5000ms));
    // The motion goes on in its new state: nothing more may come.
    std::this_thread::sleep_for(300ms);
    device.stopMotionEventReading();
    const auto calls = rec.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, c.event);
    EXPECT_GE(calls[0].stamp, stampOf(started));
    EXPECT_LE(calls[0].stamp, stampOf(calls[0].time));
    EXPECT_FALSE(bench_->chip->intPin()) << "the reader cleared the interrupt";
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionEvents, ::testing::ValuesIn(eventCases()),
                         support::CaseName{});

TEST(MotionEventReader, SeveralBitsInOneStatusAreSeveralEventsInBitOrder) {
    // On a Transport the reader reads INT_STA every 10 ms (no GPIO line),
    // and its first read finds what is pending.
    SimDevice sim(std::make_shared<navletsim::VirtualChip>(fastTiming()));
    ASSERT_TRUE(sim.device.begin(navletlib::OpMode::AMG));
    for (MotionEvent e :
         {MotionEvent::AccelAnyMotion, MotionEvent::GyroAnyMotion, MotionEvent::AccelHighG}) {
        sim.device.enableMotionEvent(e);
    }
    sim.device.setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    for (unsigned bit :
         {chipreg::INT_ACC_ANY_MOTION, chipreg::INT_GYR_ANY_MOTION, chipreg::INT_ACC_HIGH_G}) {
        sim.chip->raiseInterrupt(bit);
    }
    EventRecorder rec;
    ASSERT_TRUE(sim.device.startMotionEventReading("unused", rec.timedCallback()));
    ASSERT_TRUE(rec.waitCount(3));
    std::this_thread::sleep_for(100ms);
    sim.device.stopMotionEventReading();
    const auto calls = rec.calls();
    ASSERT_EQ(calls.size(), 3u) << "data-ready bits are no motion events";
    EXPECT_EQ(calls[0].value, MotionEvent::GyroAnyMotion);
    EXPECT_EQ(calls[1].value, MotionEvent::AccelHighG);
    EXPECT_EQ(calls[2].value, MotionEvent::AccelAnyMotion);
    EXPECT_EQ(calls[0].stamp, calls[2].stamp) << "one read, one time";
}

TEST(MotionEventReader, StopEndsAWaitForAnEdgeAndReleasesTheLine) {
    std::shared_ptr<navletsim::VirtualChip> chip =
        std::make_shared<navletsim::VirtualChip>(fastTiming());
    fakedev::I2cRegistration i2c{support::uniquePath("/dev/i2c-navlet-events"), chip, 0x28};
    fakedev::GpioChipRegistration gpio{kChip0, "pinctrl", fakedev::numberedLines("GPIO", 8)};
    LogSink log;  // outlives the device, which logs its reader's end
    BNO055 device(0x28, i2c.path());
    device.setLogger(log.logger());
    EventRecorder rec;
    ASSERT_TRUE(device.startMotionEventReading("GPIO4", rec.timedCallback()));
    ASSERT_TRUE(waitFor([] { return fakedev::lineConsumer(kChip0, kIntLine) == "navlet"; }));
    EXPECT_TRUE(device.isMotionEventReading());
    // One reader of the INT pin at a time.
    EXPECT_FALSE(device.startMotionEventReading("GPIO4", rec.timedCallback()));
    EXPECT_FALSE(device.startInterruptDrivenReading("GPIO4", [](const auto&) {}));
    device.stopMotionEventReading();
    EXPECT_FALSE(device.isMotionEventReading());
    EXPECT_EQ(fakedev::lineConsumer(kChip0, kIntLine), std::nullopt) << "released";
    EXPECT_TRUE(log.has("Motion event thread stopped."));
    EXPECT_EQ(rec.count(), 0);

    // The other way round, and a new start after the stop.
    ASSERT_TRUE(device.startInterruptDrivenReading("GPIO4", [](const auto&) {}));
    EXPECT_FALSE(device.startMotionEventReading("GPIO4", rec.timedCallback()));
    device.stopInterruptDrivenReading();
    ASSERT_TRUE(device.startMotionEventReading("GPIO4", rec.timedCallback()));
    ASSERT_TRUE(waitFor([] { return fakedev::lineConsumer(kChip0, kIntLine) == "navlet"; }));
}  // destroyed while it waits: the destructor stops it

TEST(MotionEventReader, AMissingLineIsAnErrorAndTheWorkerEnds) {
    fakedev::GpioChipRegistration gpio{kChip0, "pinctrl", fakedev::numberedLines("GPIO", 8)};
    LogSink log;  // outlives the device
    support::Rig rig(support::Bus::I2C);
    rig.device.setLogger(log.logger());
    EventRecorder rec;
    ASSERT_TRUE(rig.device.startMotionEventReading("NOSUCHLINE", rec.timedCallback()));
    ASSERT_TRUE(waitFor([&] { return !rig.device.isMotionEventReading(); }));
    EXPECT_TRUE(log.has("GPIO line \"NOSUCHLINE\" not found on any /dev/gpiochip*"));
    rig.device.stopMotionEventReading();  // joins the ended worker
    EXPECT_EQ(rec.count(), 0);
}

}  // namespace

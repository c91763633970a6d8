// SPDX-License-Identifier: MIT
// The motion events' settings on page 1: each written with the scale of the
// sensor's range, read back, restored by a reconnection and by begin; their
// routing beside the data-ready sources; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cases.hpp"
#include "driver_fixture.hpp"

using namespace drivertest;
using namespace navletlib;

namespace {

// Only the boot time is changed, to shorten the bring-ups and restarts these tests go through; the
// other timings keep their defaults.
std::shared_ptr<navletsim::VirtualChip> quickChip() {
    navletsim::ChipTiming t;
    t.boot = 30ms;
    return std::make_shared<navletsim::VirtualChip>(t);
}

/// A page-1 register's expected bits: (value & mask) == bits.
struct Bits {
    // The mask is needed where settings share a register: in 0x12, any-motion cases check 0x1F,
    // no-motion cases 0x1C and high-g cases 0xE0. Bits outside the mask may hold what an earlier
    // case left. Bits inside it are compared whole, so the expected value must not reach beyond
    // the mask.
    std::uint8_t reg, bits, mask = 0xFF;
};

// The two callables hide the configuration's type, which lets settings of different types sit in
// one table and run through one test body.
struct MotionCase {
    const char* name;
    AccelRange acc;
    GyroRange gyr;
    std::function<void(BNO055&)> set;
    std::function<void(BNO055&)> expectReadBack;
    std::vector<Bits> regs;
};

/// A case that sets `config` with `set` and expects `get` to give `back`.
template <typename Config>
MotionCase motionCase(const char* name, AccelRange acc, GyroRange gyr,
                      void (BNO055::*set)(const Config&), Config (BNO055::*get)(), Config config,
                      Config back, std::vector<Bits> regs) {
    // The lambdas copy the member pointers and configurations, because they run long after this
    // call's parameters are gone.
    return {name,
            acc,
            gyr,
            [set, config](BNO055& d) { (d.*set)(config); },
            [get, back](BNO055& d) { EXPECT_EQ((d.*get)(), back); },
            std::move(regs)};
}

// For settings that fall exactly on a register code, so the getter must return precisely what was
// set.
template <typename Config>
MotionCase motionCase(const char* name, AccelRange acc, GyroRange gyr,
                      void (BNO055::*set)(const Config&), Config (BNO055::*get)(), Config config,
                      std::vector<Bits> regs) {
    return motionCase(name, acc, gyr, set, get, config, config, std::move(regs));
}

constexpr auto G2 = AccelRange::G2, G4 = AccelRange::G4, G8 = AccelRange::G8, G16 = AccelRange::G16;
constexpr auto D2000 = GyroRange::Dps2000;
// ALL relies on the defaults of MotionAxes, which the table expects to select the three axes: 0x1C
// in the any-motion case with one sample.
constexpr MotionAxes X{true, false, false}, Y{false, true, false}, Z{false, false, true},
    XZ{true, false, true}, ALL{};

const std::vector<MotionCase>& motionCases() {
    using B = BNO055;
    // Durations are coded by steps, mostly less one. High-g 32 ms gives 32 / 2 - 1 = 15, and
    // high-rate 50 ms gives 50 / 2.5 - 1 = 19. No-motion time sits above bit 0 of 0x16, which
    // marks the kind: 20 s is code 16 and 0x21, 88 s is code 32 and 0x41, 336 s is code 63 and
    // 0x7F. Slow motion clears bit 0 and stores samples less one, so 3 gives 0x04. Gyroscope
    // any-motion packs two codes in 0x1F: slope 8 and awake 16 give 1 and 1, hence 0x05.
    static const std::vector<MotionCase> cases{
        motionCase("AnyMotionAt2g", G2, D2000, &B::setAnyMotion, &B::getAnyMotion,
                   AnyMotionConfig{39.0625, 2, XZ}, {{0x11, 0x0A}, {0x12, 0x15, 0x1F}}),
        motionCase("AnyMotionAt16gLargest", G16, D2000, &B::setAnyMotion, &B::getAnyMotion,
                   AnyMotionConfig{7968.75, 4, Y}, {{0x11, 0xFF}, {0x12, 0x0B, 0x1F}}),
        motionCase("AnyMotionRoundsToTheNearestCode", G2, D2000, &B::setAnyMotion, &B::getAnyMotion,
                   AnyMotionConfig{40, 1, ALL}, AnyMotionConfig{39.0625, 1, ALL},
                   {{0x11, 0x0A}, {0x12, 0x1C, 0x1F}}),
        motionCase("NoMotion20sAt4g", G4, D2000, &B::setNoMotion, &B::getNoMotion,
                   NoMotionConfig{NoMotionKind::NoMotion, 23.4375, 20, ALL},
                   {{0x15, 0x03}, {0x16, 0x21}, {0x12, 0x1C, 0x1C}}),
        motionCase("NoMotion336sAt8g", G8, D2000, &B::setNoMotion, &B::getNoMotion,
                   NoMotionConfig{NoMotionKind::NoMotion, 15.625, 336, Z},
                   {{0x15, 0x01}, {0x16, 0x7F}, {0x12, 0x10, 0x1C}}),
        motionCase("NoMotion88s", G4, D2000, &B::setNoMotion, &B::getNoMotion,
                   NoMotionConfig{NoMotionKind::NoMotion, 0, 88, ALL},
                   {{0x15, 0x00}, {0x16, 0x41}}),
        motionCase("SlowMotion3Samples", G4, D2000, &B::setNoMotion, &B::getNoMotion,
                   NoMotionConfig{NoMotionKind::SlowMotion, 0, 3, X},
                   {{0x15, 0x00}, {0x16, 0x04}, {0x12, 0x04, 0x1C}}),
        motionCase("HighGAt4g", G4, D2000, &B::setHighG, &B::getHighG, HighGConfig{3000, 32, ALL},
                   {{0x14, 0xC0}, {0x13, 0x0F}, {0x12, 0xE0, 0xE0}}),
        motionCase("HighGAt16gLongest", G16, D2000, &B::setHighG, &B::getHighG,
                   HighGConfig{625, 512, Y}, {{0x14, 0x0A}, {0x13, 0xFF}, {0x12, 0x40, 0xE0}}),
        motionCase("HighGShortestAt2g", G2, D2000, &B::setHighG, &B::getHighG,
                   HighGConfig{7.8125, 2, X}, {{0x14, 0x01}, {0x13, 0x00}, {0x12, 0x20, 0xE0}}),
        motionCase("GyroAnyMotionAt2000", G4, D2000, &B::setGyroAnyMotion, &B::getGyroAnyMotion,
                   GyroAnyMotionConfig{4, 4, 8, ALL},
                   {{0x1E, 0x04}, {0x1F, 0x00}, {0x17, 0x07, 0x07}}),
        motionCase("GyroAnyMotionAt125Largest", G4, GyroRange::Dps125, &B::setGyroAnyMotion,
                   &B::getGyroAnyMotion, GyroAnyMotionConfig{7.9375, 16, 64, Z},
                   {{0x1E, 0x7F}, {0x1F, 0x0F}, {0x17, 0x04, 0x07}}),
        motionCase("GyroAnyMotionAt500", G4, GyroRange::Dps500, &B::setGyroAnyMotion,
                   &B::getGyroAnyMotion, GyroAnyMotionConfig{2.5, 8, 16, Y},
                   {{0x1E, 0x0A}, {0x1F, 0x05}, {0x17, 0x02, 0x07}}),
        motionCase("HighRateAt2000", G4, D2000, &B::setGyroHighRate, &B::getGyroHighRate,
                   GyroHighRateConfig{{1937.5, 2.5}, {0, 640}, {250, 50}, XZ},
                   {{0x18, 31},
                    {0x19, 0},
                    {0x1A, 0},
                    {0x1B, 255},
                    {0x1C, 4},
                    {0x1D, 19},
                    {0x17, 0x28, 0x38}}),
        motionCase(
            "HighRateAt250", G4, GyroRange::Dps250, &B::setGyroHighRate, &B::getGyroHighRate,
            GyroHighRateConfig{{7.8125, 5}, {15.625, 7.5}, {0, 2.5}, Y},
            {{0x18, 1}, {0x19, 1}, {0x1A, 2}, {0x1B, 2}, {0x1C, 0}, {0x1D, 0}, {0x17, 0x10, 0x38}}),
        motionCase("HighRateAt1000", G4, GyroRange::Dps1000, &B::setGyroHighRate,
                   &B::getGyroHighRate,
                   GyroHighRateConfig{{31.25, 640}, {62.5, 2.5}, {968.75, 10}, ALL},
                   {{0x18, 1},
                    {0x19, 255},
                    {0x1A, 2},
                    {0x1B, 0},
                    {0x1C, 31},
                    {0x1D, 3},
                    {0x17, 0x38, 0x38}}),
    };
    return cases;
}

// One chip brought up in AMG, where the sensors keep the ranges they are
// given; each case sets its ranges first.
class MotionSettings : public ::testing::TestWithParam<MotionCase> {
protected:
    static void SetUpTestSuite() {
        sim_ = new SimDevice(quickChip());
        ASSERT_TRUE(sim_->device.begin(OpMode::AMG));
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    // Ranges go in before the test body runs, because the setters turn thresholds into codes using
    // the range in force.
    void SetUp() override {
        ASSERT_NE(sim_, nullptr);
        const MotionCase& c = GetParam();
        sim_->device.setAccelConfig({c.acc, AccelBandwidth::Hz62_5, AccelPowerMode::Normal});
        sim_->device.setGyroConfig({c.gyr, GyroBandwidth::Hz32, GyroPowerMode::Normal});
    }

    // Looks at the registers directly first, then through the driver's getter, so an error made
    // the same way in writing and reading cannot cancel out.
    static void expectHeld(const MotionCase& c, const char* when) {
        SCOPED_TRACE(when);
        for (const Bits& b : c.regs) {
            // The register number is widened to int because a uint8_t would be printed as a
            // character.
            EXPECT_EQ(sim_->chip->peek(1, b.reg) & b.mask, b.bits)
                << "register 0x" << std::hex << int{b.reg};
        }
        c.expectReadBack(sim_->device);
        // Checked after the getter, which has to reach page 1 too, so this covers the way back
        // from reading as well as from writing.
        EXPECT_EQ(sim_->chip->page(), 0) << "page 0 selected again";
        EXPECT_EQ(sim_->chip->mode(), navletsim::Mode::AMG) << "back in the mode";
    }

    // Static because GoogleTest builds a new fixture object for each case, while the chip is
    // brought up once for the suite.
    static SimDevice* sim_;
};
SimDevice* MotionSettings::sim_ = nullptr;

// Follows one setting through three states: just written, restored by a reconnection, and restored
// by a fresh begin.
TEST_P(MotionSettings, WrittenReadBackAndRestoredByReconnectionAndBegin) {
    const MotionCase& c = GetParam();
    c.set(sim_->device);
    expectHeld(c, "set");
    sim_->chip->restart();  // the chip forgets everything
    forceReconnection(*sim_);
    expectHeld(c, "after a reconnection");
    // Without this second restart the values the reconnection wrote would still be on the chip,
    // and the last check would pass even if begin restored nothing.
    sim_->chip->restart();
    ASSERT_TRUE(sim_->device.begin(OpMode::AMG));
    expectHeld(c, "after begin");
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionSettings, ::testing::ValuesIn(motionCases()),
                         support::CaseName{});

// A call that must be rejected, and the part of the message that tells the caller which argument
// was wrong.
struct Refusal {
    const char* name;
    std::function<void(BNO055&)> set;
    const char* field;  // what the message names
};

// NaN compares false with both limits, so a check that only asks whether a value is too small or
// too large would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The limits follow from the ranges the suite starts with, 4 g and 2000 dps. Thresholds are
// refused once their rounded code no longer fits, and durations when no code stands for them.
const std::vector<Refusal>& refusals() {
    static const std::vector<Refusal> cases{
        {"AnyMotionThresholdAboveRange",
         [](BNO055& d) {
             // The largest code, 255, is 1992.1875 mg at 4 g, and values up to half a step more
             // still round to it. 1996.1 is just past that point, 1996.09375, and would need code
             // 256.
             d.setAnyMotion({1996.1, 4, {}});
         },
         "any-motion threshold"},
        {"AnyMotionThresholdNegative",
         [](BNO055& d) {
             d.setAnyMotion({-1, 4, {}});
         },
         "any-motion threshold"},
        {"AnyMotionThresholdNaN",
         [](BNO055& d) {
             d.setAnyMotion({kNaN, 4, {}});
         },
         "any-motion threshold"},
        {"AnyMotionNoSamples",
         [](BNO055& d) {
             d.setAnyMotion({80, 0, {}});
         },
         "any-motion duration"},
        {"AnyMotionFiveSamples",
         [](BNO055& d) {
             d.setAnyMotion({80, 5, {}});
         },
         "any-motion duration"},
        {"NoMotionThreshold",
         [](BNO055& d) {
             d.setNoMotion({NoMotionKind::NoMotion, 2000, 5, {}});
         },
         "no-motion threshold"},
        {"NoMotion17Seconds",
         [](BNO055& d) {
             // Durations are not rounded as thresholds are: 17 s has no code of its own and is
             // refused, not moved to a neighbour.
             d.setNoMotion({NoMotionKind::NoMotion, 40, 17, {}});
         },
         "no-motion duration"},
        {"NoMotion0Seconds",
         [](BNO055& d) {
             d.setNoMotion({NoMotionKind::NoMotion, 40, 0, {}});
         },
         "no-motion duration"},
        {"NoMotion344Seconds",
         [](BNO055& d) {
             // One 8 s step beyond 336 s, which already uses the highest code, 63.
             d.setNoMotion({NoMotionKind::NoMotion, 40, 344, {}});
         },
         "no-motion duration"},
        {"SlowMotion5Samples",
         [](BNO055& d) {
             // The same field holds samples for slow motion, and the message must name it by the
             // kind that was chosen.
             d.setNoMotion({NoMotionKind::SlowMotion, 40, 5, {}});
         },
         "slow-motion duration"},
        {"NoMotionKind",
         [](BNO055& d) {
             d.setNoMotion({static_cast<NoMotionKind>(2), 40, 5, {}});
         },
         "no-motion kind"},
        {"HighGThreshold",
         [](BNO055& d) {
             d.setHighG({4000, 32, {}});
         },
         "high-g threshold"},
        {"HighGDurationZero",
         [](BNO055& d) {
             d.setHighG({3000, 0, {}});
         },
         "high-g duration"},
        {"HighGDurationLong",
         [](BNO055& d) {
             // 514 / 2 - 1 is 256, one more than the duration byte can hold.
             d.setHighG({3000, 514, {}});
         },
         "high-g duration"},
        {"GyroAnyMotionThreshold",
         [](BNO055& d) {
             // At 2000 dps the step is 1, so this would be code 128, one above the largest code in
             // the table, 0x7F.
             d.setGyroAnyMotion({128, 4, 8, {}});
         },
         "gyroscope any-motion threshold"},
        {"GyroAnyMotionSlope",
         [](BNO055& d) {
             d.setGyroAnyMotion({4, 6, 8, {}});
         },
         "gyroscope any-motion slope samples"},
        {"GyroAnyMotionAwake",
         [](BNO055& d) {
             d.setGyroAnyMotion({4, 4, 12, {}});
         },
         "gyroscope any-motion awake samples"},
        {"HighRateYThreshold",
         [](BNO055& d) {
             // 2000 / 62.5 is 32, one past the highest code, 31. The x axis keeps its defaults, so
             // the message has to single out y.
             d.setGyroHighRate({{}, {2000, 50}, {}, {}});
         },
         "high-rate y threshold"},
        {"HighRateZDuration",
         [](BNO055& d) {
             d.setGyroHighRate({{}, {}, {500, 645}, {}});
         },
         "high-rate z duration"},
        {"EventThatIsNoMotionEvent",
         [](BNO055& d) { d.enableMotionEvent(static_cast<MotionEvent>(4)); }, "motion event"},
    };
    return cases;
}

class MotionRefusals : public ::testing::TestWithParam<Refusal> {
protected:
    // One chip serves the whole suite without a per-case reset, since a refused call must leave it
    // untouched.
    static void SetUpTestSuite() {
        sim_ = new SimDevice(quickChip());
        ASSERT_TRUE(sim_->device.begin(OpMode::AMG));  // ±4 g, 2000 °/s
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    static SimDevice* sim_;
};
SimDevice* MotionRefusals::sim_ = nullptr;

TEST_P(MotionRefusals, RefusedNamingTheFieldBeforeAnyWrite) {
    const Refusal& c = GetParam();
    // Discards the writes made by begin and earlier cases, so whatever is in the log at the end
    // came from the refused call.
    sim_->chip->clearLog();
    try {
        c.set(sim_->device);
        // Non-fatal, so the check for stray writes still runs when a value is wrongly accepted.
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
    EXPECT_TRUE(sim_->chip->writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionRefusals, ::testing::ValuesIn(refusals()),
                         support::CaseName{});

// Motion events and data-ready sources use bits of the same two registers, so changing one group
// must preserve the other, on the chip and in what the driver restores.
TEST(MotionRouting, EventsAndDataReadyShareOneRoutingRestoredEverywhere) {
    SimDevice sim(quickChip());
    ASSERT_TRUE(sim.device.begin(OpMode::NDOF));
    // Returns both registers together, because a source has to appear in the enable and the mask
    // register alike.
    const auto routing = [&] {
        return std::pair{sim.chip->peek(1, chipreg::P1_INT_EN),
                         sim.chip->peek(1, chipreg::P1_INT_MSK)};
    };
    using P = std::pair<std::uint8_t, std::uint8_t>;
    sim.device.setDataReadyInterrupts(DATA_READY_ACCEL);
    sim.device.enableMotionEvent(MotionEvent::AccelAnyMotion);
    EXPECT_EQ(routing(), (P{0x41, 0x41})) << "the data-ready bit stays";
    sim.device.enableMotionEvent(MotionEvent::GyroHighRate);
    // Replaces the accelerometer's data-ready bit, 0x01, with the gyroscope's, 0x10. With
    // any-motion 0x40 and high-rate 0x08 kept, the result is 0x58.
    sim.device.setDataReadyInterrupts(DATA_READY_GYRO);
    EXPECT_EQ(routing(), (P{0x58, 0x58})) << "the motion events stay";
    EXPECT_TRUE(sim.device.isMotionEventEnabled(MotionEvent::GyroHighRate));
    EXPECT_FALSE(sim.device.isMotionEventEnabled(MotionEvent::AccelHighG));

    sim.chip->restart();
    forceReconnection(sim);
    EXPECT_EQ(routing(), (P{0x58, 0x58})) << "after a reconnection";
    sim.chip->restart();
    ASSERT_TRUE(sim.device.begin(OpMode::NDOF));
    EXPECT_EQ(routing(), (P{0x58, 0x58})) << "after begin";

    sim.device.enableMotionEvent(MotionEvent::AccelAnyMotion, false);
    sim.device.setDataReadyInterrupts(0);
    // Only the high-rate bit is left, which shows that disabling one event and clearing the
    // data-ready sources do not disturb it.
    EXPECT_EQ(routing(), (P{0x08, 0x08}));
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
}

TEST(MotionRouting, AFusionModeScalesWithTheFusionsRangeAndTheGetterWithTheChips) {
    SimDevice sim(quickChip());
    ASSERT_TRUE(sim.device.begin(OpMode::NDOF));
    // Recorded ±2 g, but the fusion runs the accelerometer at ±4 g.
    sim.device.setAccelConfig({AccelRange::G2, AccelBandwidth::Hz62_5, AccelPowerMode::Normal});
    // At the fusion's 4 g the step is 7.8125 mg, so 156.25 gives code 20. Scaling by the recorded
    // 2 g would give 40.
    sim.device.setAnyMotion({156.25, 4, {}});
    EXPECT_EQ(sim.chip->peek(1, 0x11), 20);
    EXPECT_DOUBLE_EQ(sim.device.getAnyMotion().threshold_mg, 156.25);
    // In AccOnly the chip runs at the recorded ±2 g: the same code is half.
    sim.device.setMode(OpMode::AccOnly);
    // The getter multiplies the code by the step of the range now in use: 20 * 3.90625 = 78.125.
    EXPECT_DOUBLE_EQ(sim.device.getAnyMotion().threshold_mg, 78.125);
}

}  // namespace

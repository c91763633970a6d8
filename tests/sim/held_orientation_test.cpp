// SPDX-License-Identifier: MIT
// A chip held in an orientation the test chooses: an application's tilt
// alarm checked on both sides of its threshold, and the orientation changed
// while a device reads; the moving scenarios move without a rate given.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "navletsim/chip.hpp"
#include "navletsim/motion.hpp"
#include "rig.hpp"

namespace {

using navletsim::ChipTiming;
using navletsim::MotionParams;
using navletsim::VirtualChip;

/// What an application would write: the angle between the sensor's z axis
/// and the vertical, from the gravity vector, against a limit.
struct TiltAlarm {
    navletlib::BNO055& imu;
    double limitDeg;

    std::optional<bool> tilted() {
        const auto g = imu.getGravityNoexcept();
        if (!g) {
            return std::nullopt;
        }
        const double norm = std::sqrt(g->x * g->x + g->y * g->y + g->z * g->z);
        if (norm == 0.0) {
            return std::nullopt;
        }
        const double tilt =
            std::acos(std::clamp(g->z / norm, -1.0, 1.0)) * 180.0 / std::numbers::pi;
        return tilt > limitDeg;
    }
};

std::shared_ptr<VirtualChip> quickChip() {
    ChipTiming timing;
    timing.boot = std::chrono::milliseconds(30);
    return std::make_shared<VirtualChip>(timing);
}

class HeldOrientation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rig_ = new support::Rig(quickChip());
        ASSERT_TRUE(rig_->device.begin(navletlib::OpMode::NDOF));
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    static support::Rig* rig_;
};
support::Rig* HeldOrientation::rig_ = nullptr;

struct TiltCase {
    const char* name;
    double roll, pitch, heading;
    bool alarm;
};

class TiltAtThreshold : public HeldOrientation, public ::testing::WithParamInterface<TiltCase> {};

// The orientation is changed on the running chip between the cases, so each
// case also shows that a new hold takes effect at once.
TEST_P(TiltAtThreshold, AlarmOnlyBeyondTheLimit) {
    const TiltCase& c = GetParam();
    rig_->chip->setMotion(MotionParams::held(c.roll, c.pitch, c.heading));
    TiltAlarm alarm{rig_->device, 30.0};
    EXPECT_EQ(alarm.tilted(), std::optional<bool>(c.alarm));
}

INSTANTIATE_TEST_SUITE_P(Sim, TiltAtThreshold,
                         ::testing::Values(TiltCase{"Roll29", 29, 0, 0, false},
                                           TiltCase{"Roll31", 31, 0, 0, true},
                                           TiltCase{"PitchMinus29", 0, -29, 120, false},
                                           TiltCase{"PitchMinus31", 0, -31, 120, true},
                                           TiltCase{"Level", 0, 0, 270, false},
                                           TiltCase{"Upside", 0, 180, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The chip reports the held angles as its own Euler angles.
TEST_F(HeldOrientation, ChipReportsTheHeldAngles) {
    rig_->chip->setMotion(MotionParams::held(-20, 45, 300));
    const auto e = rig_->device.getEulerAngles();  // radians: roll, pitch, heading
    constexpr double kDeg = std::numbers::pi / 180.0;
    EXPECT_NEAR(e.x / kDeg, -20, 0.1);
    EXPECT_NEAR(e.y / kDeg, 45, 0.1);
    EXPECT_NEAR(e.z / kDeg, 300, 0.1);
}

TEST(HeldOrientationAngles, RollBeyondItsRangeOrNotFiniteIsRefused) {
    EXPECT_TRUE(navletsim::canHold(90, -1000, 1000));
    EXPECT_FALSE(navletsim::canHold(90.5, 0, 0));
    EXPECT_FALSE(navletsim::canHold(0, NAN, 0));
    EXPECT_FALSE(navletsim::canHold(0, 0, INFINITY));
}

// The moving scenarios move at the named default rate when none is given.
TEST(MovingScenarios, MoveAtTheDefaultRate) {
    for (const MotionParams& p : {MotionParams::turning(), MotionParams::tumbling()}) {
        const auto s = navletsim::motionAt(p, 1.0);
        const double rate = std::sqrt(s.gyroDps.x * s.gyroDps.x + s.gyroDps.y * s.gyroDps.y +
                                      s.gyroDps.z * s.gyroDps.z);
        EXPECT_NEAR(rate, navletsim::DEFAULT_RATE_DPS, 1e-9);
    }
}

}  // namespace

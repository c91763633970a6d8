// SPDX-License-Identifier: MIT
// The calibration levels the chip reports: the chip's own model, from the
// motion its sensors measure, and the ramp kept for demos.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cases.hpp"
#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"
#include "wait.hpp"

using namespace navletsim;
using namespace simtest;
namespace r = navletsim::chipreg;

namespace {

// A step of 40 ms: a gyroscope level, or a position held long enough.
constexpr auto kStep = std::chrono::milliseconds(40);
constexpr double kStepS = 0.04;

struct Levels {
    int sys, gyro, accel, mag;
    bool operator==(const Levels&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Levels& l) {
    return os << "sys " << l.sys << " gyro " << l.gyro << " accel " << l.accel << " mag " << l.mag;
}

Levels levels(VirtualChip& chip) {
    const std::uint8_t c = get(chip, r::CALIB_STAT, 1)[0];
    return {c >> 6, (c >> 4) & 3, (c >> 2) & 3, c & 3};
}

MotionParams dance() {
    return MotionParams::calibrationDance(kStepS);
}

// The chip in `mode`, calibrating itself with the quick step.
struct Calibrating {
    Calibrating(const MotionParams& motion, Mode mode) : chip(ChipTiming{}, motion) {
        chip.setCalibrationModel(CalibrationModel::Motion, kStep);
        setMode(chip, mode);
    }
    /// Waits until the mode has run `samples` more samples.
    bool runFor(std::int64_t samples) {
        const auto until = chip.sampleCounter() + samples;
        return support::waitFor([&] { return chip.sampleCounter() >= until; });
    }
    VirtualChip chip;
};

struct ModelCase {
    std::string name;
    MotionParams motion;
    Mode mode;
    Levels reached;  ///< what the chip shows once it has seen two rounds of the dance
};

class MotionModel : public ::testing::TestWithParam<ModelCase> {};

}  // namespace

TEST_P(MotionModel, LevelsFollowWhatTheSensorsSee) {
    const auto& c = GetParam();
    Calibrating cal(c.motion, c.mode);
    // Two rounds of the dance at 100 Hz, and levels never fall: what the chip
    // shows then is what it reaches.
    const auto round = static_cast<std::int64_t>(12.5 * kStepS * 100) + 1;
    ASSERT_TRUE(cal.runFor(2 * round));
    EXPECT_EQ(levels(cal.chip), c.reached);
}

INSTANTIATE_TEST_SUITE_P(
    Chip, MotionModel,
    ::testing::Values(
        // Still: the gyroscope calibrates; one position and one direction of
        // the field are not enough for the others, so the fusion is not either.
        ModelCase{"still_ndof", MotionParams::still(), Mode::NDOF, {0, 3, 0, 0}},
        // Turning about the vertical: never still, the field seen from a
        // cone of directions only.
        ModelCase{"turning_ndof", MotionParams::turning(720), Mode::NDOF, {0, 0, 0, 1}},
        ModelCase{"dance_ndof", dance(), Mode::NDOF, {3, 3, 3, 3}},
        // Without the magnetometer the fusion is calibrated without it.
        ModelCase{"dance_imu", dance(), Mode::IMUPlus, {3, 3, 3, 0}},
        // No fusion, no calibration.
        ModelCase{"dance_amg", dance(), Mode::AMG, {0, 0, 0, 0}}),
    support::CaseName{});

TEST(CalibrationModel, PowerOnForgetsWhatWasLearnt) {
    Calibrating cal(dance(), Mode::NDOF);
    ASSERT_TRUE(support::waitFor([&] { return levels(cal.chip) == Levels{3, 3, 3, 3}; }));
    const auto plausible = VirtualChip::plausibleOffsets();
    EXPECT_EQ(get(cal.chip, r::OFFSETS, 22), Bytes(plausible.begin(), plausible.end()));
    cal.chip.restart();
    EXPECT_EQ(levels(cal.chip), (Levels{0, 0, 0, 0}));
}

TEST(CalibrationModel, LevelsSetByHandHoldUntilPowerOn) {
    Calibrating cal(MotionParams::still(), Mode::NDOF);
    cal.chip.setCalibrationLevels(3, 0, 1, 2);
    ASSERT_TRUE(cal.runFor(10 * 2));  // ten steps of stillness
    EXPECT_EQ(levels(cal.chip), (Levels{3, 0, 1, 2}));
    cal.chip.restart();
    setMode(cal.chip, Mode::NDOF);
    EXPECT_TRUE(support::waitFor([&] { return levels(cal.chip).gyro == 3; }));
}

TEST(CalibrationModel, RampRisesWhateverTheMotion) {
    VirtualChip chip(ChipTiming{}, MotionParams::still());
    EXPECT_EQ(chip.calibrationModel(), CalibrationModel::Motion);
    chip.setCalibrationRamp(kStep);
    EXPECT_EQ(chip.calibrationModel(), CalibrationModel::Ramp);
    // In CONFIG, still: nothing the motion model would raise.
    EXPECT_TRUE(support::waitFor([&] { return levels(chip) == Levels{3, 3, 3, 3}; }));
}

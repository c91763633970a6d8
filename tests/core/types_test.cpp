// SPDX-License-Identifier: MIT
// Value types, the quaternion-to-Euler conversion and the unit conversion
// factors of the register map.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "core/registers.hpp"
#include "navletlib/bno055.hpp"

using namespace navletlib;

namespace {

// One conversion case: the expected vector holds roll in x, pitch in y and yaw in z, and the name
// becomes part of the test's name.
struct EulerCase {
    const char* name;
    Quaternion q;
    Vector3 expected;  // degrees: roll, pitch, yaw
};

class ToEulerDegrees : public ::testing::TestWithParam<EulerCase> {};

// NaN is checked apart from the angles so that it shows up as its own failure. The tolerance of
// 1e-4 degrees is about three steps of a float near 270, where neighbouring values lie 3.05e-5
// apart.
TEST_P(ToEulerDegrees, MatchesExpectedAngles) {
    const auto& c = GetParam();
    const Vector3 e = toEulerDegrees(c.q);
    EXPECT_FALSE(std::isnan(e.x) || std::isnan(e.y) || std::isnan(e.z));
    EXPECT_NEAR(e.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(e.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(e.z, c.expected.z, 1e-4f);
}

// cos 45° and sin 45°: a quaternion holds half the angle, so this value in w and z is a yaw of
// 90°.
const float kHalf = std::sqrt(0.5f);

// Yaw is expected in [0, 360), so a turn of -90° must come out as 270. The names feed the
// generator at the end, so they must be unique and use only characters GoogleTest accepts in test
// names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToEulerDegrees,
    ::testing::Values(EulerCase{"identity", {1, 0, 0, 0}, {0, 0, 0}},
                      EulerCase{"zero", {0, 0, 0, 0}, {0, 0, 0}},
                      EulerCase{"roll180", {0, 1, 0, 0}, {180, 0, 0}},
                      EulerCase{"yaw180", {0, 0, 0, 1}, {0, 0, 180}},
                      EulerCase{"allHalves", {0.5f, 0.5f, 0.5f, 0.5f}, {90, 0, 90}},
                      EulerCase{"negativeYawWraps", {kHalf, 0, 0, -kHalf}, {0, 0, 270}},
                      EulerCase{"positiveYaw", {kHalf, 0, 0, kHalf}, {0, 0, 90}},
                      EulerCase{"unnormalisedPitch", {1, 0, 1, 0}, {180, 90, 180}},
                      EulerCase{"unnormalisedNegativePitch", {1, 0, -1, 0}, {180, -90, 180}}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares without the tolerance of the table above, which would accept 89.99995.
TEST(ToEulerDegreesExact, PinnedPitchIsExactlyNinety) {
    // s = 2 is outside asin's domain: pitch is exactly ±90, never NaN.
    EXPECT_EQ(toEulerDegrees({1, 0, 1, 0}).y, 90.0f);
    EXPECT_EQ(toEulerDegrees({1, 0, -1, 0}).y, -90.0f);
}

TEST(ToEulerDegreesExact, YawStaysBelow360) {
    // Steps of 0.5 are exact in binary, so the angle gathers no rounding error over the sweep.
    for (float angle = -179.5f; angle < 180.0f; angle += 0.5f) {
        // Half the angle in radians: -90° gives about -0.785, and the yaw should then be near 270.
        const float half = angle * 3.14159265f / 360.0f;
        const Vector3 e = toEulerDegrees({std::cos(half), 0, 0, std::sin(half)});
        EXPECT_GE(e.z, 0.0f) << angle;
        EXPECT_LT(e.z, 360.0f) << angle;
    }
    // A yaw a hair below zero: shifted by 360 it rounds to 360 in single
    // precision, which is outside the range; it is the direction of 0.
    for (const float z : {-1e-6f, -1e-7f, -1e-9f, -1e-30f, -1e-45f}) {
        // With w = 1 the yaw is about 2z radians. For z = -1e-7 that is -1.15e-5°, less than half
        // the float step of 3.05e-5 below 360, so adding 360 rounds to 360 itself.
        const float yaw = toEulerDegrees({1, 0, 0, z}).z;
        EXPECT_GE(yaw, 0.0f) << z;
        EXPECT_LT(yaw, 360.0f) << z;
        // Distance around the circle, so both 0.0001 and 359.9999 count as next to 0.
        EXPECT_LT(std::min(yaw, 360.0f - yaw), 1e-3f) << z;
    }
}

TEST(CalibrationStatus, FullOnlyWhenAllFourAreExactlyThree) {
    struct Row {
        std::uint8_t sys, gyro, accel, mag;
        bool full;
    };
    // The rows with 4 and 255 require an equality test: a check for at least three would accept
    // them.
    const Row rows[] = {
        {3, 3, 3, 3, true},  {3, 3, 3, 2, false}, {2, 3, 3, 3, false},
        {3, 2, 3, 3, false}, {3, 3, 2, 3, false}, {0, 0, 0, 0, false},
        {4, 3, 3, 3, false}, {3, 3, 3, 4, false}, {255, 255, 255, 255, false},
    };
    for (const Row& r : rows) {
        const CalibrationStatus s{r.sys, r.gyro, r.accel, r.mag};
        // The casts print numbers; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(s.isFullyCalibrated(), r.full)
            << int(r.sys) << int(r.gyro) << int(r.accel) << int(r.mag);
    }
}

TEST(ValueTypes, Defaults) {
    const BNO055::AllData all;
    EXPECT_EQ(all.quat.w, 1.0f);
    // The default quaternion is the identity rotation, hence w = 1 above and zeros here. The other
    // vectors are sampled by one component each.
    for (float f : {all.quat.x, all.quat.y, all.quat.z, all.accel.x, all.mag.y, all.gyro.z,
                    all.euler.x, all.linear_accel.y, all.gravity.z}) {
        EXPECT_EQ(f, 0.0f);
    }
    EXPECT_EQ(all.temp, 0);
    const BNO055::UARTConfig uart;
    EXPECT_EQ(uart.device, "/dev/ttyUSB0");
    EXPECT_EQ(uart.baud_rate, 115200);
    EXPECT_EQ(uart.timeout_sec, 0.1);
    EXPECT_FALSE(uart.low_latency);
    // Checked at compile time, so a changed size stops the build.
    static_assert(sizeof(Offsets) == 22);
    static_assert(sizeof(LogLevel) == 1 && sizeof(OpMode) == 1);
    static_assert(sizeof(AxisMapConfig) == 1 && sizeof(AxisMapSign) == 1);
}

TEST(IMUError, KeepsItsMessageAndIsARuntimeError) {
    try {
        // Caught through the base class: without that inheritance the exception would escape the
        // test and fail it.
        throw IMUError("Failed to read gravity data");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to read gravity data");
    }
}

// --- Unit conversion ------------------------------------------------------------

std::uint32_t bits(float f) {
    // Comparing bit patterns catches a difference in the last bit and tells 0.0 from -0.0, which
    // == does not.
    return std::bit_cast<std::uint32_t>(f);
}

TEST(Conversion, FactorsGiveTheRegisterMapExamplesBitExactly) {
    struct Row {
        const char* what;
        std::uint8_t lo, hi;
        float factor;
        std::uint32_t expectedBits;
    };
    const Row rows[] = {
        // 10 × 0.01f is 0.099999994, not the float nearest 0.1
        {"accel +10", 0x0A, 0x00, reg::ACCEL_SCALE, 0x3DCCCCCC},
        {"accel -10", 0xF6, 0xFF, reg::ACCEL_SCALE, 0xBDCCCCCC},
        {"gyro 16 LSB", 0x10, 0x00, reg::GYRO_SCALE, bits(0.017453292f)},
        {"quaternion w 16384", 0x00, 0x40, reg::QUAT_SCALE, bits(1.0f)},
        {"mag 16 LSB", 0x10, 0x00, reg::MAG_SCALE, bits(1.0f)},
    };
    for (const Row& r : rows) {
        // The byte pair is joined low byte first as a signed value, then scaled in single
        // precision: 0xF6, 0xFF is 0xFFF6, or -10, and gives -0.099999994.
        const float value = static_cast<float>(support::le16({r.lo, r.hi}, 0)) * r.factor;
        EXPECT_EQ(bits(value), r.expectedBits) << r.what << " gave " << value;
    }
    // Dividing by 100 gives the float nearest 0.1, one bit away from the product, so the two forms
    // are not interchangeable.
    EXPECT_NE(bits(static_cast<float>(10) * reg::ACCEL_SCALE), bits(10.0f / 100.0f));
    // 2880 is 180 × 16: one LSB is a sixteenth of a degree, converted to radians.
    EXPECT_EQ(bits(reg::GYRO_SCALE), bits(static_cast<float>(3.14159265358979323846 / 2880.0)));
    EXPECT_EQ(reg::EULER_SCALE, reg::GYRO_SCALE);
}

TEST(Conversion, TemperatureIsTheSignedByte) {
    // 0xFB is 251, and 251 - 256 = -5.
    EXPECT_EQ(static_cast<std::int8_t>(std::uint8_t{0xFB}), -5);
    EXPECT_EQ(static_cast<std::int8_t>(std::uint8_t{0x19}), 25);
}

TEST(RegisterMap, AllOutputsWindowLayout) {
    // The burst window starts at ACC_DATA and ends with the temperature byte, so each WIN_ offset
    // added to ACC_DATA must land on that output's own register.
    static_assert(reg::ACC_DATA + reg::ALL_WINDOW_LEN - 1 == reg::TEMP);
    static_assert(reg::ACC_DATA + reg::WIN_QUA == reg::QUA_DATA);
    static_assert(reg::ACC_DATA + reg::WIN_LIA == reg::LIA_DATA);
    static_assert(reg::ACC_DATA + reg::WIN_GRV == reg::GRV_DATA);
    static_assert(reg::ACC_DATA + reg::WIN_EUL == reg::EUL_DATA);
    static_assert(reg::WIN_TEMP == 44 && reg::WIN_QUA == 24 && reg::WIN_LIA == 32);
    static_assert(reg::ACC_OFFSET_X_LSB + reg::OFFSET_BLOCK_LEN - 1 == 0x6A);
    // The raw window stops just where the Euler angles begin.
    static_assert(reg::RAW_WINDOW_LEN == reg::WIN_EUL);
    SUCCEED();
}

}  // namespace

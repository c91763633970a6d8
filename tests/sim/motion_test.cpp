// SPDX-License-Identifier: MIT
// The motion model and its encoding: the outputs of one sample agree with
// each other within the register resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "navletsim/chip.hpp"
#include "navletsim/motion.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;

namespace {

// One 45-byte read from ACC_DATA in physical units: m/s² for acc, lia and grv, µT for mag, °/s for
// gyr, degrees for euler. The scales in decode() fit a UNIT_SEL of 0x00.
struct Decoded {
    Vec3 acc, mag, gyr, lia, grv;
    std::array<double, 3> euler;
    Quat q;
};

// `lsb` is the number of counts per unit, so the counts are divided by it: 981 at 100 per m/s²
// gives 9.81.
Vec3 vec(const Bytes& w, std::size_t off, double lsb) {
    return {le16(w, off) / lsb, le16(w, off + 2) / lsb, le16(w, off + 4) / lsb};
}

// Offsets count from ACC_DATA, and `w` must hold at least 44 bytes. The last byte of the tests'
// 45-byte reads is not decoded.
Decoded decode(const Bytes& w) {
    Decoded d;
    d.acc = vec(w, 0, 100);
    d.mag = vec(w, 6, 16);
    d.gyr = vec(w, 12, 16);
    d.euler = {le16(w, 18) / 16.0, le16(w, 20) / 16.0, le16(w, 22) / 16.0};
    d.q = {le16(w, 24) / 16384.0, le16(w, 26) / 16384.0, le16(w, 28) / 16384.0,
           le16(w, 30) / 16384.0};
    d.lia = vec(w, 32, 100);
    d.grv = vec(w, 38, 100);
    return d;
}

double norm(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Distance around the circle, so that headings on both sides of north compare as close: 359.9 and
// 0.1 are 359.8 apart the long way, and the result is 0.2.
double angleDiff(double a, double b) {
    double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

struct ScenarioCase {
    const char* name;
    MotionParams params;
};

class MotionAgreement : public ::testing::TestWithParam<ScenarioCase> {};

}  // namespace

TEST_P(MotionAgreement, OutputsOfOneSampleAgree) {
    VirtualChip chip(ChipTiming{}, GetParam().params);
    put(chip, chipreg::UNIT_SEL, {0x00});  // the units and pitch sense a host selects
    setMode(chip, Mode::NDOF);
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(13ms);
        const Decoded d = decode(get(chip, chipreg::ACC_DATA, 45));
        // Each component is rounded on its own: 1 LSB each side.
        EXPECT_NEAR(d.grv.x + d.lia.x, d.acc.x, 0.02);
        EXPECT_NEAR(d.grv.y + d.lia.y, d.acc.y, 0.02);
        EXPECT_NEAR(d.grv.z + d.lia.z, d.acc.z, 0.02);
        // Rounding moves each component by at most 0.005 and so the length by less than 0.009.
        EXPECT_NEAR(norm(d.grv), STANDARD_GRAVITY, 0.02);
        EXPECT_NEAR(d.q.w * d.q.w + d.q.x * d.q.x + d.q.y * d.q.y + d.q.z * d.q.z, 1.0, 1e-3);
        // Rotation keeps the field's length, so default parameters serve as the reference for
        // scenarios that leave magWorld alone.
        EXPECT_NEAR(norm(d.mag), norm(MotionParams{}.magWorld), 0.2);

        // The quaternion turns world gravity into the gravity output...
        const Vec3 g = rotate(conjugate(d.q), {0, 0, STANDARD_GRAVITY});
        EXPECT_NEAR(g.x, d.grv.x, 0.03);
        EXPECT_NEAR(g.y, d.grv.y, 0.03);
        EXPECT_NEAR(g.z, d.grv.z, 0.03);
        // ...and gives the Euler output.
        const auto e = toEuler(d.q);
        EXPECT_LT(angleDiff(e[0], d.euler[0]), 0.3);
        // The middle angle stays within ±90° and cannot wrap, so a plain difference does here.
        EXPECT_NEAR(e[1], d.euler[1], 0.3);
        EXPECT_LT(angleDiff(e[2], d.euler[2]), 0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, MotionAgreement,
    ::testing::Values(ScenarioCase{"still_tilted", MotionParams::still(fromEuler(30, 20, -40))},
                      ScenarioCase{"turning", MotionParams::turning(45)},
                      ScenarioCase{"tumbling", MotionParams::tumbling(20)},
                      ScenarioCase{"shaking",
                                   [] {
                                       auto p = MotionParams::tumbling(5);
                                       p.linearAmplitude = 2;
                                       p.linearFrequencyHz = 3;
                                       return p;
                                   }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Motion, LyingStillFlat) {
    VirtualChip chip;
    setMode(chip, Mode::NDOF);
    const Decoded d = decode(get(chip, chipreg::ACC_DATA, 45));
    EXPECT_EQ(d.acc.x, 0);
    EXPECT_EQ(d.acc.y, 0);
    // 9.80665 m/s² rounds to 981 counts; a reading of 980 counts would fall outside the tolerance.
    EXPECT_NEAR(d.acc.z, 9.81, 0.005);
    EXPECT_EQ(norm(d.gyr), 0);
    EXPECT_EQ(norm(d.lia), 0);
    EXPECT_EQ(d.q.w, 1.0);
    EXPECT_EQ(d.euler[0], 0);
}

TEST(Motion, TurningAdvancesHeadingAtTheGyroRate) {
    const MotionParams p = MotionParams::turning(-30);  // clockwise seen from above
    const MotionState a = motionAt(p, 1.0);
    const MotionState b = motionAt(p, 2.0);
    EXPECT_NEAR(b.gyroDps.z, -30, 1e-9);
    // Heading grows clockwise while gyro z is positive counter-clockwise, hence the opposite sign:
    // -30 °/s for one second adds 30°.
    EXPECT_NEAR(b.euler[0] - a.euler[0], 30, 1e-6);
    EXPECT_NEAR(b.gravity.z, STANDARD_GRAVITY, 1e-9);
}

// The triples keep the first angle in 0..360, the second within ±90 and the third within ±180. An
// equivalent triple outside these ranges would come back changed and fail the plain comparison.
TEST(Motion, EulerRoundTrip) {
    for (const auto& e :
         {std::array<double, 3>{0, 0, 0}, {350, 10, 170}, {90, -80, -120}, {181, 45, 5}}) {
        const auto back = toEuler(fromEuler(e[0], e[1], e[2]));
        EXPECT_NEAR(back[0], e[0], 1e-9);
        EXPECT_NEAR(back[1], e[1], 1e-9);
        EXPECT_NEAR(back[2], e[2], 1e-9);
    }
}

TEST(Motion, TumblingGyroMatchesOrientationChange) {
    const MotionParams p = MotionParams::tumbling(25);
    const double dt = 1e-4;
    const Quat q0 = motionAt(p, 3.0).orientation;
    const Quat q1 = motionAt(p, 3.0 + dt).orientation;
    const Quat dq = conjugate(q0) * q1;  // body-frame increment
    const MotionState s = motionAt(p, 3.0);
    // For a small turn the vector part of dq is half the angle in radians, so 2/dt gives rad/s and
    // 180/π gives °/s. At 25 °/s, 1e-4 s turns 0.0025°, a vector part of about 2.18e-5; times k
    // (about 1.146e6) that is 25 again.
    const double k = 2 / dt * 180 / std::numbers::pi;
    EXPECT_NEAR(dq.x * k, s.gyroDps.x, 1e-3);
    EXPECT_NEAR(dq.y * k, s.gyroDps.y, 1e-3);
    EXPECT_NEAR(dq.z * k, s.gyroDps.z, 1e-3);
}

// SPDX-License-Identifier: MIT
// The checks of a reading against the chip's redundancy: windows a chip
// gives in any orientation pass, corrupted ones are refused by the check
// that sees them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "core/reading_checks.hpp"
#include "navletsim/motion.hpp"

using navletlib::OpMode;
namespace checks = navletlib::checks;
using checks::Verdict;

namespace {

using Window = std::array<std::uint8_t, 45>;

void put16(Window& w, std::size_t off, double value) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value)));
    w[off] = static_cast<std::uint8_t>(v & 0xFF);
    w[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putVec(Window& w, std::size_t off, const navletsim::Vec3& v, double lsb) {
    put16(w, off, v.x * lsb);
    put16(w, off + 2, v.y * lsb);
    put16(w, off + 4, v.z * lsb);
}

/// The window of a chip in NDOF held in `q` and pushed by `linear` (world
/// axes, m/s²), as the chip encodes it (UNIT_SEL 0).
Window window(const navletsim::Quat& q, navletsim::Vec3 linear = {}) {
    using namespace navletsim;
    Window w{};
    const Quat toBody = conjugate(q);
    const Vec3 g = rotate(toBody, {0, 0, STANDARD_GRAVITY});
    const Vec3 lin = rotate(toBody, linear);
    // The accelerometer saturates at its range (4 g in the fusion modes).
    const auto clip = [](double v) {
        return std::clamp(v, -4 * STANDARD_GRAVITY, 4 * STANDARD_GRAVITY);
    };
    putVec(w, 0, {clip(g.x + lin.x), clip(g.y + lin.y), clip(g.z + lin.z)}, 100);
    putVec(w, 6, {10, 20, -40}, 16);
    putVec(w, 12, {3, -2, 1}, 16);
    const auto e = toEuler(q);  // heading, roll, pitch in degrees
    double heading = std::round(e[0] * 16);
    if (heading >= 5760) {
        heading -= 5760;
    }
    put16(w, 18, heading);
    put16(w, 20, e[1] * 16);
    put16(w, 22, e[2] * 16);
    put16(w, 24, q.w * 16384);
    put16(w, 26, q.x * 16384);
    put16(w, 28, q.y * 16384);
    put16(w, 30, q.z * 16384);
    putVec(w, 32, lin, 100);
    putVec(w, 38, g, 100);
    w[44] = 25;
    return w;
}

const checks::Limits kFusion = checks::limitsFor(OpMode::NDOF, 1, 0);
const checks::Limits kAmg = checks::limitsFor(OpMode::AMG, 1, 0);

navletsim::Quat randomOrientation(std::mt19937& rng) {
    std::normal_distribution<double> n;
    navletsim::Quat q{n(rng), n(rng), n(rng), n(rng)};
    const double k = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return {q.w / k, q.x / k, q.y / k, q.z / k};
}

}  // namespace

// No false refusal: any orientation, including the roll of ±90° where the
// Euler angles lose a degree of freedom, and pushes beyond the accelerometer's
// range.
TEST(ReadingChecks, WindowsOfAMeasuringChipPass) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> push(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const auto q = randomOrientation(rng);
        const Window w = window(q, {push(rng), push(rng), push(rng)});
        ASSERT_EQ(checks::allData(w.data(), kFusion), Verdict::None) << "case " << i;
    }
    for (const double roll : {-90.0, -89.99, 89.95, 90.0}) {
        for (double heading = 0; heading < 360; heading += 7.5) {
            const Window w = window(navletsim::fromEuler(heading, roll, 33));
            EXPECT_EQ(checks::allData(w.data(), kFusion), Verdict::None)
                << "roll " << roll << " heading " << heading;
        }
    }
}

// Each corruption of a byte of the fused outputs is refused, and by the check
// that sees it.
TEST(ReadingChecks, CorruptedFusedOutputsAreRefused) {
    const Window clean = window(navletsim::fromEuler(123, 20, -40), {1, 2, 0});
    struct Case {
        const char* what;
        std::size_t byte;
        std::uint8_t mask;  // XORed
        Verdict want;       // None: any check may see it first
    };
    const Case cases[] = {
        {"accel x high bit 7 (out of range)", 1, 0x80, Verdict::Range},
        {"accel z low bit 7", 4, 0x80, Verdict::AccelSum},
        {"heading low bit 7 (8°)", 18, 0x80, Verdict::EulerOrientation},
        {"pitch low bit 4 (1°)", 22, 0x10, Verdict::EulerOrientation},
        {"quaternion w high bit 5", 25, 0x20, Verdict::QuaternionNorm},
        {"quaternion z low bit 7 (about 1°)", 30, 0x80, Verdict::None},
        {"linear y low bit 3", 34, 0x08, Verdict::AccelSum},
        {"gravity x high bit 1", 39, 0x02, Verdict::GravityNorm},
        {"gravity z low bit 3", 42, 0x08, Verdict::AccelSum},
        {"temperature bit 7", 44, 0x80, Verdict::Range},
        {"heading high byte to 0xFF (negative)", 19, 0xFF, Verdict::Range},
    };
    ASSERT_EQ(checks::allData(clean.data(), kFusion), Verdict::None);
    for (const auto& c : cases) {
        Window w = clean;
        w[c.byte] ^= c.mask;
        const Verdict got = checks::allData(w.data(), kFusion);
        EXPECT_NE(got, Verdict::None) << c.what;
        if (c.want != Verdict::None) {
            EXPECT_EQ(got, c.want) << c.what;
        }
    }
}

// Outside fusion only the ranges can be checked: the raw values of the
// sensor's configured range, zeros where the mode leaves outputs empty.
TEST(ReadingChecks, RangesFollowTheModeAndSettings) {
    Window w{};
    put16(w, 0, 1900);  // 19 m/s²: within 2 g (1962 LSB)
    put16(w, 12, 2000 * 16);
    w[44] = 25;
    const auto twoG = checks::limitsFor(OpMode::AccGyro, 0, 0);
    EXPECT_EQ(checks::rawTriple(w.data(), twoG), Verdict::None);
    EXPECT_EQ(checks::allData(w.data(), twoG), Verdict::None);
    put16(w, 0, 2000);  // beyond 2 g
    EXPECT_EQ(checks::rawTriple(w.data(), twoG), Verdict::Range);
    EXPECT_EQ(checks::rawTriple(w.data(), kAmg), Verdict::None);  // 4 g
    put16(w, 0, 0);
    put16(w, 12, 126 * 16);  // beyond 125 °/s
    EXPECT_EQ(checks::rawTriple(w.data(), checks::limitsFor(OpMode::GyroOnly, 1, 4)),
              Verdict::Range);
    // The fusion runs the gyroscope at 2000 °/s whatever was set.
    EXPECT_EQ(checks::rawTriple(w.data(), checks::limitsFor(OpMode::NDOF, 1, 4)), Verdict::None);

    EXPECT_EQ(checks::temperature(85), Verdict::None);
    EXPECT_EQ(checks::temperature(-41), Verdict::Range);
    EXPECT_EQ(checks::temperature(static_cast<std::int8_t>(25 ^ 0x80)), Verdict::Range);
}

TEST(ReadingChecks, SingleOutputs) {
    const Window w = window(navletsim::fromEuler(10, -5, 170));
    EXPECT_EQ(checks::single(checks::Output::Quaternion, w.data() + 24, kFusion), Verdict::None);
    EXPECT_EQ(checks::single(checks::Output::Gravity, w.data() + 38, kFusion), Verdict::None);
    EXPECT_EQ(checks::single(checks::Output::Euler, w.data() + 18, kFusion), Verdict::None);
    Window bad = w;
    bad[25] ^= 0x08;
    EXPECT_EQ(checks::single(checks::Output::Quaternion, bad.data() + 24, kFusion),
              Verdict::QuaternionNorm);
    bad = w;
    bad[41] ^= 0x01;  // gravity y by 2.56 m/s²
    EXPECT_EQ(checks::single(checks::Output::Gravity, bad.data() + 38, kFusion),
              Verdict::GravityNorm);
    bad = w;
    put16(bad, 20, 1441);  // roll beyond 90°
    EXPECT_EQ(checks::single(checks::Output::Euler, bad.data() + 18, kFusion), Verdict::Range);
}

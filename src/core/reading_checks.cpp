// SPDX-License-Identifier: MIT
// The checks of a reading against the chip's redundancy. Everything works on
// the register values (units of UNIT_SEL 0, which navlet always selects:
// m/s² at 100 LSB, °/s and degrees at 16 LSB, µT at 16 LSB, the quaternion
// at 2^14 LSB per unit).
//
// The tolerances are a few times the chip's own rounding: the fused outputs
// come from one state of the fusion, so they agree to a few LSB; noise moves
// them together.
#include "core/reading_checks.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

#include "core/page1_record.hpp"
#include "core/registers.hpp"

namespace navletlib::checks {

namespace {

constexpr std::int32_t kG = 981;          // 1 g in LSB (9.80665 m/s²)
constexpr std::int32_t kUnitQ = 16384;    // a quaternion component of 1
constexpr std::int32_t kFullTurn = 5760;  // 360° in Euler LSB
constexpr std::int32_t kQuarterTurn = 1440;
constexpr std::int32_t kHalfTurn = 2880;
constexpr std::int32_t kMagXYMax = 1300 * 16;  // ±1300 µT; Z (±2500 µT) fills the register
constexpr std::int32_t kLinearMax = 16 * kG;   // what the accelerometer's widest range holds
constexpr std::int32_t kGravityAxisMax = kG + 8;

// |q|² within 1 ± 0.5 % (the chip's quaternion is of unit length to its
// rounding, under 0.02 %): a bit 7 of a low byte (0.0078) moves it beyond
// that unless the component is small, and then it turns the orientation by
// more than the Euler angles allow.
constexpr double kQuatNormSqLow = 0.995 * kUnitQ * kUnitQ;
constexpr double kQuatNormSqHigh = 1.005 * kUnitQ * kUnitQ;
// |gravity| within 2 % of 1 g (about 20 LSB; rounding costs under 1).
constexpr std::int32_t kGravityNormSqLow = (kG - 20) * (kG - 20);
constexpr std::int32_t kGravityNormSqHigh = (kG + 20) * (kG + 20);
// Per axis, accelerometer - linear acceleration - gravity: three roundings.
constexpr std::int32_t kSumSlack = 4;
// Per axis, gravity against the quaternion's tilt, in LSB.
constexpr float kTiltSlack = 6.0f;
// Euler angles against the quaternion: 0.5° of rotation, as the cosine of
// half of it (the dot product of the two unit quaternions).
constexpr float kEulerCosHalf = 0.99999048f;  // cos(0.25°)
constexpr std::int32_t kNearSingular = 4;     // 0.25° in Euler LSB
constexpr float kRadPerLsb = 3.14159265f / 2880.0f;

constexpr std::int8_t kTempMin = -40;  // the chip's operating range, °C
constexpr std::int8_t kTempMax = 85;

std::int32_t s16(const std::uint8_t* p) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

struct Xyz {
    std::int32_t x, y, z;
};

Xyz xyz(const std::uint8_t* p) noexcept {
    return {s16(p), s16(p + 2), s16(p + 4)};
}

bool within(const Xyz& v, std::int32_t limit) noexcept {
    return std::abs(v.x) <= limit && std::abs(v.y) <= limit && std::abs(v.z) <= limit;
}

bool magWithin(const Xyz& v) noexcept {
    return std::abs(v.x) <= kMagXYMax && std::abs(v.y) <= kMagXYMax;
}

bool eulerWithin(const std::uint8_t* p) noexcept {
    const std::int32_t heading = s16(p + reg::EUL_HEADING);
    const std::int32_t roll = s16(p + reg::EUL_ROLL);
    const std::int32_t pitch = s16(p + reg::EUL_PITCH);
    return heading >= 0 && heading < kFullTurn && std::abs(roll) <= kQuarterTurn &&
           std::abs(pitch) <= kHalfTurn;
}

struct Quat {
    float w, x, y, z;
};

Quat quat(const std::uint8_t* p) noexcept {
    return {static_cast<float>(s16(p)), static_cast<float>(s16(p + 2)),
            static_cast<float>(s16(p + 4)), static_cast<float>(s16(p + 6))};
}

bool quatWithin(const std::uint8_t* p) noexcept {
    for (std::size_t i = 0; i < 8; i += 2) {
        if (std::abs(s16(p + i)) > kUnitQ) {
            return false;
        }
    }
    return true;
}

double normSq(const Quat& q) noexcept {
    return static_cast<double>(q.w) * q.w + static_cast<double>(q.x) * q.x +
           static_cast<double>(q.y) * q.y + static_cast<double>(q.z) * q.z;
}

std::int32_t normSq(const Xyz& v) noexcept {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

Quat operator*(const Quat& a, const Quat& b) noexcept {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

/// The orientation of the Euler registers in the chip's convention: q =
/// Rz(-heading) · Ry(roll) · Rx(pitch), q turning body into world
/// coordinates (world Z up).
Quat fromEuler(const std::uint8_t* p) noexcept {
    const float h = -0.5f * kRadPerLsb * static_cast<float>(s16(p + reg::EUL_HEADING));
    const float r = 0.5f * kRadPerLsb * static_cast<float>(s16(p + reg::EUL_ROLL));
    const float t = 0.5f * kRadPerLsb * static_cast<float>(s16(p + reg::EUL_PITCH));
    return Quat{std::cos(h), 0, 0, std::sin(h)} * Quat{std::cos(r), 0, std::sin(r), 0} *
           Quat{std::cos(t), std::sin(t), 0, 0};
}

bool eulerMatches(const std::uint8_t* euler, const Quat& q, double qNormSq) noexcept {
    // Within a quarter degree of a roll of ±90° the heading and pitch are no longer
    // apart (the angles' singularity): the chip's two values there say
    // little each, so only the quaternion's checks hold.
    if (std::abs(s16(euler + reg::EUL_ROLL)) >= kQuarterTurn - kNearSingular) {
        return true;
    }
    const Quat e = fromEuler(euler);
    const float dot = e.w * q.w + e.x * q.x + e.y * q.y + e.z * q.z;
    return std::fabs(dot) >= kEulerCosHalf * static_cast<float>(std::sqrt(qNormSq));
}

/// Gravity in body axes is the world's up axis seen from the body: the third
/// row of the rotation, 1 g long. A placement that mirrors the axes reports
/// the orientation of the mirrored frame turned by a half turn, whose up
/// axis is the opposite one; either sign is accepted (no single corruption
/// turns all three axes over).
bool tiltMatches(const Xyz& g, const Quat& q, double qNormSq) noexcept {
    const float k = static_cast<float>(kG / qNormSq);
    const float ux = 2 * (q.x * q.z - q.w * q.y) * k;
    const float uy = 2 * (q.y * q.z + q.w * q.x) * k;
    const float uz = (q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z) * k;
    const auto near = [&](float sign) {
        return std::fabs(static_cast<float>(g.x) - sign * ux) <= kTiltSlack &&
               std::fabs(static_cast<float>(g.y) - sign * uy) <= kTiltSlack &&
               std::fabs(static_cast<float>(g.z) - sign * uz) <= kTiltSlack;
    };
    return near(1.0f) || near(-1.0f);
}

bool sumMatches(const Xyz& acc, const Xyz& lia, const Xyz& grv, std::int32_t accMax) noexcept {
    // A saturated accelerometer no longer holds the sum: one within 2 % of
    // its range's end may be clipped.
    if (!within(acc, accMax - accMax / 50)) {
        return true;
    }
    return std::abs(acc.x - lia.x - grv.x) <= kSumSlack &&
           std::abs(acc.y - lia.y - grv.y) <= kSumSlack &&
           std::abs(acc.z - lia.z - grv.z) <= kSumSlack;
}

Verdict rawRanges(const std::uint8_t* w, const Limits& limits) noexcept {
    if (!within(xyz(w + reg::WIN_ACC), limits.accMax) || !magWithin(xyz(w + reg::WIN_MAG)) ||
        !within(xyz(w + reg::WIN_GYR), limits.gyrMax)) {
        return Verdict::Range;
    }
    return Verdict::None;
}

}  // namespace

Limits limitsFor(OpMode mode, std::uint8_t accRangeCode, std::uint8_t gyrRangeCode) noexcept {
    static constexpr std::array<std::int32_t, 4> kAccG{2, 4, 8, 16};
    static constexpr std::array<std::int32_t, 5> kGyrDps{2000, 1000, 500, 250, 125};
    const bool fusion = isFusion(mode);
    std::int32_t accG = kAccG[accRangeCode & reg::ACC_RANGE.mask];
    std::int32_t gyrDps = kGyrDps[std::min<std::size_t>(gyrRangeCode & reg::GYR_RANGE.mask, 4)];
    if (fusion) {
        accG = std::max(accG, 4);
        gyrDps = 2000;
    }
    // One LSB of slack for the rounding of a value at the very edge.
    return Limits{fusion, accG * kG + 1, gyrDps * 16 + 1};
}

Verdict allData(const std::uint8_t* w, const Limits& limits) noexcept {
    if (const Verdict v = rawRanges(w, limits); v != Verdict::None) {
        return v;
    }
    const Xyz lia = xyz(w + reg::WIN_LIA);
    const Xyz grv = xyz(w + reg::WIN_GRV);
    const auto temp = static_cast<std::int8_t>(w[reg::WIN_TEMP]);
    if (!eulerWithin(w + reg::WIN_EUL) || !quatWithin(w + reg::WIN_QUA) ||
        !within(lia, kLinearMax) || !within(grv, kGravityAxisMax) || temp < kTempMin ||
        temp > kTempMax) {
        return Verdict::Range;
    }
    if (!limits.fusion) {
        return Verdict::None;
    }
    const Quat q = quat(w + reg::WIN_QUA);
    const double n = normSq(q);
    if (n < kQuatNormSqLow || n > kQuatNormSqHigh) {
        return Verdict::QuaternionNorm;
    }
    if (const std::int32_t g = normSq(grv); g < kGravityNormSqLow || g > kGravityNormSqHigh) {
        return Verdict::GravityNorm;
    }
    if (!sumMatches(xyz(w + reg::WIN_ACC), lia, grv, limits.accMax)) {
        return Verdict::AccelSum;
    }
    if (!tiltMatches(grv, q, n)) {
        return Verdict::GravityOrientation;
    }
    if (!eulerMatches(w + reg::WIN_EUL, q, n)) {
        return Verdict::EulerOrientation;
    }
    return Verdict::None;
}

Verdict rawTriple(const std::uint8_t* w, const Limits& limits) noexcept {
    return rawRanges(w, limits);
}

Verdict single(Output output, const std::uint8_t* p, const Limits& limits) noexcept {
    bool inRange = true;
    switch (output) {
        case Output::Accelerometer:
            inRange = within(xyz(p), limits.accMax);
            break;
        case Output::Magnetometer:
            inRange = magWithin(xyz(p));
            break;
        case Output::Gyroscope:
            inRange = within(xyz(p), limits.gyrMax);
            break;
        case Output::Euler:
            inRange = eulerWithin(p);
            break;
        case Output::LinearAcceleration:
            inRange = within(xyz(p), kLinearMax);
            break;
        case Output::Quaternion:
            if (!quatWithin(p)) {
                return Verdict::Range;
            }
            if (limits.fusion) {
                const double n = normSq(quat(p));
                if (n < kQuatNormSqLow || n > kQuatNormSqHigh) {
                    return Verdict::QuaternionNorm;
                }
            }
            return Verdict::None;
        case Output::Gravity:
            if (!within(xyz(p), kGravityAxisMax)) {
                return Verdict::Range;
            }
            if (limits.fusion) {
                const std::int32_t g = normSq(xyz(p));
                if (g < kGravityNormSqLow || g > kGravityNormSqHigh) {
                    return Verdict::GravityNorm;
                }
            }
            return Verdict::None;
    }
    return inRange ? Verdict::None : Verdict::Range;
}

Verdict temperature(std::int8_t celsius) noexcept {
    return celsius < kTempMin || celsius > kTempMax ? Verdict::Range : Verdict::None;
}

}  // namespace navletlib::checks

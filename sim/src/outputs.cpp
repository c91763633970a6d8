// SPDX-License-Identifier: MIT
#include "outputs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "navletsim/chip.hpp"

namespace navletsim::outputs {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Window = std::array<std::uint8_t, WINDOW_LEN>;

constexpr double RAD_PER_DEG = std::numbers::pi / 180.0;

// Resolutions of the output registers.
constexpr double LSB_PER_MS2 = 100;  // m/s²
constexpr double LSB_PER_MG = 1;     // mg
constexpr double LSB_PER_UT = 16;    // µT
constexpr double LSB_PER_DPS = 16;   // °/s
constexpr double LSB_PER_RPS = 900;  // rad/s
constexpr double LSB_PER_DEG = 16;   // degree
constexpr double LSB_PER_RAD = 900;  // radian
constexpr double LSB_PER_UNIT_Q = 16384;
constexpr double LSB_PER_DEG_C = 1;
constexpr double LSB_PER_DEG_F = 2;

double component(const Vec3& v, int i) noexcept {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// Reads each output axis from its source axis: (1, 2, 3) with from {1, 0, 2} and only Z negated
// becomes (2, 1, -3).
Vec3 remap(const Vec3& v, const Placement& p) noexcept {
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double c = component(v, p.from[static_cast<std::size_t>(i)]);
        out[static_cast<std::size_t>(i)] = p.negate[static_cast<std::size_t>(i)] ? -c : c;
    }
    return {out[0], out[1], out[2]};
}

double determinant(const Matrix& m) noexcept {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The rotation that takes remapped coordinates back to the chip's own:
// the transpose of the placement's signed permutation, or its negative when
// the placement mirrors the frame (a mirror has no quaternion).
Matrix backRotation(const Placement& p) noexcept {
    // Each column i gets a single entry, in row from[i]. This is a signed permutation only if
    // `from` names each axis once, which placementOf() ensures.
    Matrix m{};
    for (std::size_t i = 0; i < 3; ++i)
        m[static_cast<std::size_t>(p.from[i])][i] = p.negate[i] ? -1 : 1;
    // Negating all nine entries flips the sign of a 3x3 determinant. Swapping X and Y alone gives
    // -1, and the negated matrix is a half turn that quaternionOf() can convert.
    if (determinant(m) < 0) {
        for (auto& row : m)
            for (auto& e : row)
                e = -e;
    }
    return m;
}

// Works for proper rotations only. Each branch solves first for a component that is at least 1/2
// in size, and s is four times that component, so the divisions are by 2 or more. A half turn
// about Z has trace -1 and reaches the last branch with s = 4, giving (0, 0, 0, 1).
Quat quaternionOf(const Matrix& m) noexcept {
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        const double s = std::sqrt(trace + 1) * 2;
        return {s / 4, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    }
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
        return {(m[2][1] - m[1][2]) / s, s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    }
    if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
        return {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s};
    }
    const double s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
    return {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4};
}

void put16(Window& w, std::size_t off, double value) noexcept {
    // Clamping has to precede the cast, since converting a double outside the range of int16_t is
    // undefined. Halves round away from zero: -1.5 becomes -2, stored low byte first as 0xFE,
    // 0xFF.
    const double r = std::clamp(std::round(value), -32768.0, 32767.0);
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(r));
    w[off] = static_cast<std::uint8_t>(v & 0xFF);
    w[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putVec(Window& w, std::size_t off, const Vec3& v, double lsb) noexcept {
    put16(w, off, v.x * lsb);
    put16(w, off + 2, v.y * lsb);
    put16(w, off + 4, v.z * lsb);
}

// Heading, roll, pitch in degrees; the heading wraps to 0 a full turn round.
void putEuler(Window& w, std::size_t off, const std::array<double, 3>& euler,
              std::uint8_t unitSel) noexcept {
    const bool radians = (unitSel & chipreg::UNIT_EUL_RAD) != 0;
    // The angles arrive in degrees, so the radian scale includes the conversion: 900 * pi / 180,
    // about 15.71 counts per degree.
    const double lsb = radians ? LSB_PER_RAD * RAD_PER_DEG : LSB_PER_DEG;
    const double fullTurn = std::round(360 * lsb);
    // Rounded before the comparison, because rounding itself can reach a full turn: 359.98 degrees
    // is 5759.68 counts, rounds to 5760 and must read 0. One turn at most is taken off, so the
    // input is expected within 0 to 360.
    double heading = std::round(euler[0] * lsb);
    if (heading >= fullTurn)
        heading -= fullTurn;
    // The orientation convention turns the sense of pitch.
    const double pitch = (unitSel & chipreg::UNIT_ORI_ANDROID) ? -euler[2] : euler[2];
    put16(w, off, heading);
    put16(w, off + 2, euler[1] * lsb);
    put16(w, off + 4, pitch * lsb);
}

void putTemperature(Window& w, std::size_t off, double celsius, std::uint8_t unitSel) noexcept {
    const double value = (unitSel & chipreg::UNIT_TEMP_F) ? (celsius * 9 / 5 + 32) * LSB_PER_DEG_F
                                                          : celsius * LSB_PER_DEG_C;
    const double t = std::clamp(std::round(value), -128.0, 127.0);
    w[off] = static_cast<std::uint8_t>(static_cast<std::int8_t>(t));
}

}  // namespace

std::optional<Placement> placementOf(std::uint8_t config, std::uint8_t sign) noexcept {
    Placement p;
    std::array<bool, 3> used{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Two bits per output axis, X lowest: 0x24 gives {0, 1, 2}, the identity, and 0x21 gives
        // {1, 0, 2}. The test for 3 has to come first in the condition below, as `used` has three
        // entries.
        const int from = (config >> (2 * i)) & 0x03;
        if (from == 3 || used[static_cast<std::size_t>(from)])
            return std::nullopt;
        used[static_cast<std::size_t>(from)] = true;
        p.from[i] = from;
        // AXIS_MAP_SIGN: bit 2 for X, bit 1 for Y, bit 0 for Z.
        p.negate[i] = ((sign >> (2 - i)) & 1) != 0;
    }
    return p;
}

MotionState place(const MotionState& s, const Placement& p) noexcept {
    // Starting from a copy carries over the fields that placement does not touch, such as the
    // temperature.
    MotionState out = s;
    out.accel = remap(s.accel, p);
    out.mag = remap(s.mag, p);
    out.gyroDps = remap(s.gyroDps, p);
    out.linear = remap(s.linear, p);
    out.gravity = remap(s.gravity, p);
    // The back rotation is the right-hand factor so that it applies first, from the remapped axes
    // to the chip's own, before the chip's orientation. The Euler angles are then computed anew,
    // as they cannot be permuted like a vector.
    out.orientation = s.orientation * quaternionOf(backRotation(p));
    out.euler = toEuler(out.orientation);
    return out;
}

void encode(const MotionState& s, Parts parts, std::uint8_t unitSel, Window& w) noexcept {
    const bool mg = (unitSel & chipreg::UNIT_ACC_MG) != 0;
    // Accelerations are held in m/s², so the mg scale divides by standard gravity: 1 g comes out
    // as 1000 counts.
    const double accLsb = mg ? LSB_PER_MG * 1000 / STANDARD_GRAVITY : LSB_PER_MS2;
    const double gyrLsb =
        (unitSel & chipreg::UNIT_GYR_RPS) ? LSB_PER_RPS * RAD_PER_DEG : LSB_PER_DPS;
    // Parts the mode lacks are not written, so their bytes keep what the caller put there;
    // window() passes zeros.
    if (parts.acc)
        putVec(w, 0, s.accel, accLsb);
    if (parts.mag)
        putVec(w, 6, s.mag, LSB_PER_UT);
    if (parts.gyr)
        putVec(w, 12, s.gyroDps, gyrLsb);
    if (parts.fusion) {
        // The offsets are fixed by the sizes before them: three vectors of 6 bytes end at 18,
        // Euler angles at 24, the quaternion at 32, two more vectors at 44, and the temperature
        // takes the last byte.
        putEuler(w, 18, s.euler, unitSel);
        put16(w, 24, s.orientation.w * LSB_PER_UNIT_Q);
        put16(w, 26, s.orientation.x * LSB_PER_UNIT_Q);
        put16(w, 28, s.orientation.y * LSB_PER_UNIT_Q);
        put16(w, 30, s.orientation.z * LSB_PER_UNIT_Q);
        putVec(w, 32, s.linear, accLsb);
        putVec(w, 38, s.gravity, accLsb);
    }
    putTemperature(w, 44, s.temperatureC, unitSel);
}

}  // namespace navletsim::outputs

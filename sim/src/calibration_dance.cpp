// SPDX-License-Identifier: MIT
// The calibration dance: what a person does to calibrate the chip, over and
// over. The board rests on each of its six faces in turn (the gyroscope
// calibrates while it rests, the accelerometer from the six positions),
// turns from one to the next, then spins once about its X axis and once
// about its Y axis (the magnetometer sees the field from all round).
#include "calibration_dance.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace navletsim {

namespace {

constexpr double kRestSteps = 1.25;  // a rest on a face, in steps of the dance
constexpr double kTurnSteps = 0.5;   // a turn from one face to the next
constexpr double kSpinSteps = 1.0;   // a whole turn about one axis
constexpr Vec3 kX{1, 0, 0};
constexpr Vec3 kY{0, 1, 0};

// Each face down once: gravity along +Z, +Y, -Z, -Y, -X, +X of the board.
const std::array<Quat, 6>& faces() {
    static const std::array<Quat, 6> kFaces{
        Quat{},
        axisAngle(kX, 90),
        axisAngle(kX, 180),
        axisAngle(kX, -90),
        axisAngle(kY, 90),
        axisAngle(kY, -90),
    };
    return kFaces;
}

struct Pose {
    Quat orientation;
    Vec3 gyroDps;
};

// Part way (`f` of 0 to 1) through the shortest turn from `a` to `b` that
// lasts `seconds`.
Pose turn(const Quat& a, const Quat& b, double f, double seconds) {
    Quat r = conjugate(a) * b;  // the turn in the board's axes
    if (r.w < 0)
        r = {-r.w, -r.x, -r.y, -r.z};
    const double half = std::acos(std::min(1.0, r.w));
    const double s = std::sin(half);
    if (s < 1e-9)
        return {a, {}};
    const Vec3 axis{r.x / s, r.y / s, r.z / s};
    const double degrees = 2 * half * 180 / std::numbers::pi;
    const double rate = degrees / seconds;
    return {a * axisAngle(axis, degrees * f), {axis.x * rate, axis.y * rate, axis.z * rate}};
}

Pose spin(const Vec3& axis, double f, double seconds) {
    const double rate = 360 / seconds;
    return {axisAngle(axis, 360 * f), {axis.x * rate, axis.y * rate, axis.z * rate}};
}

Pose poseAt(double t, double step) {
    const double rest = kRestSteps * step;
    const double turning = kTurnSteps * step;
    const auto& face = faces();
    for (std::size_t i = 0; i < face.size(); ++i) {
        if (t < rest)
            return {face[i], {}};
        t -= rest;
        if (t < turning)
            return turn(face[i], i + 1 < face.size() ? face[i + 1] : Quat{}, t / turning, turning);
        t -= turning;
    }
    const double spinning = kSpinSteps * step;
    if (t < spinning)
        return spin(kX, t / spinning, spinning);
    return spin(kY, (t - spinning) / spinning, spinning);
}

}  // namespace

double calibrationDanceSeconds(double step) noexcept {
    return (6 * (kRestSteps + kTurnSteps) + 2 * kSpinSteps) * step;
}

MotionState calibrationDanceAt(const MotionParams& p, double t) noexcept {
    const double step = std::isfinite(p.paceS) && p.paceS > 0 ? p.paceS : 1;
    const Pose pose = poseAt(std::fmod(std::max(t, 0.0), calibrationDanceSeconds(step)), step);
    MotionState s;
    s.orientation = pose.orientation;
    s.euler = toEuler(s.orientation);
    s.gyroDps = pose.gyroDps;
    const Quat toBody = conjugate(s.orientation);
    s.gravity = rotate(toBody, {0, 0, STANDARD_GRAVITY});
    s.accel = s.gravity;
    s.mag = rotate(toBody, p.magWorld);
    s.temperatureC = p.temperatureC;
    return s;
}

}  // namespace navletsim

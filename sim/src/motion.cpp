// SPDX-License-Identifier: MIT
#include "navletsim/motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calibration_dance.hpp"

namespace navletsim {

namespace {
// Works out what the sensors would feel at a time t from the motion's parameters. An orientation
// turns body axes into world axes, so motionAt() applies its conjugate to bring gravity, push and
// magnetic field into the body. Nothing is kept between calls: times may be asked for in any order
// and give the same answer.
constexpr double DEG = std::numbers::pi / 180.0;

Vec3 normalized(Vec3 v) noexcept {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero axis has no direction and would divide by zero, so vertical stands in for it.
    if (n == 0)
        return {0, 0, 1};
    return {v.x / n, v.y / n, v.z / n};
}
}  // namespace

Quat operator*(const Quat& a, const Quat& b) noexcept {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat conjugate(const Quat& q) noexcept {
    return {q.w, -q.x, -q.y, -q.z};
}

Quat axisAngle(Vec3 axis, double degrees) noexcept {
    const Vec3 a = normalized(axis);
    // A quaternion holds half the angle: 90 degrees about z gives w and z of about 0.707 each.
    const double h = degrees * DEG / 2;
    const double s = std::sin(h);
    return {std::cos(h), a.x * s, a.y * s, a.z * s};
}

// Needs a unit q, for which the conjugate is the inverse; any other length would scale the vector
// by its square.
Vec3 rotate(const Quat& q, const Vec3& v) noexcept {
    const Quat r = q * Quat{0, v.x, v.y, v.z} * conjugate(q);
    return {r.x, r.y, r.z};
}

// Heading grows clockwise seen from above while a rotation about z grows the other way, hence the
// minus; toEuler() negates it again.
Quat fromEuler(double headingDeg, double rollDeg, double pitchDeg) noexcept {
    return axisAngle({0, 0, 1}, -headingDeg) * axisAngle({0, 1, 0}, rollDeg) *
           axisAngle({1, 0, 0}, pitchDeg);
}

std::array<double, 3> toEuler(const Quat& q) noexcept {
    // Rz(yaw) Ry(roll) Rx(pitch): the usual Z-Y-X extraction.
    const double sinRoll = std::clamp(2 * (q.w * q.y - q.z * q.x), -1.0, 1.0);
    // The clamp above keeps rounding just past 1 from making this NaN.
    const double roll = std::asin(sinRoll);
    const double pitch = std::atan2(2 * (q.w * q.x + q.y * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    const double yaw = std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.y * q.y + q.z * q.z));
    double heading = std::fmod(-yaw / DEG, 360.0);
    if (heading < 0)
        heading += 360.0;
    // A tiny negative heading plus 360 can round to exactly 360, which must read as 0.
    if (heading >= 360.0)
        heading -= 360.0;
    return {heading, roll / DEG, pitch / DEG};
}

// Roll is limited to the range asin gives back in toEuler(), so an accepted roll can be read back
// as the same angle.
bool canHold(double rollDeg, double pitchDeg, double headingDeg) noexcept {
    return std::isfinite(rollDeg) && std::isfinite(pitchDeg) && std::isfinite(headingDeg) &&
           rollDeg >= -90.0 && rollDeg <= 90.0;
}

MotionState motionAt(const MotionParams& p, double t) noexcept {
    MotionState s;
    if (p.scenario == Scenario::Manual)
        return s;
    if (p.scenario == Scenario::CalibrationDance)
        return calibrationDanceAt(p, t);

    Vec3 axis{0, 0, 1};
    // Scenarios without a case below keep rate 0 and so hold the start orientation.
    double rate = 0;
    switch (p.scenario) {
        case Scenario::Turning:
            axis = {0, 0, 1};
            rate = p.rateDps;
            break;
        case Scenario::Tumbling:
            axis = normalized(p.axis);
            rate = p.rateDps;
            break;
        default:
            break;
    }
    // A constant body rate about a fixed body axis: q(t) = q0 · exp(ω t / 2).
    // The start orientation of Turning is upright, so its body axis is the
    // vertical one.
    const Quat start = p.scenario == Scenario::Turning ? Quat{} : p.start;
    // Over a ramp the strength grows linearly, so the angle grows with t².
    const bool ramping = p.rampS > 0 && t < p.rampS;
    const double strength = ramping ? t / p.rampS : 1;
    // The angle is the integral of the rate. At 90 °/s with a 2 s ramp it is 22.5° after 1 s, and
    // both formulas give 90° at 2 s, so the turn has no jump where the ramp ends.
    const double angle = p.rampS <= 0 ? rate * t
                         : ramping    ? rate * t * t / (2 * p.rampS)
                                      : rate * (t - p.rampS / 2);
    s.orientation = start * axisAngle(axis, angle);
    s.euler = toEuler(s.orientation);
    s.gyroDps = {axis.x * rate * strength, axis.y * rate * strength, axis.z * rate * strength};

    const Quat toBody = conjugate(s.orientation);
    s.gravity = rotate(toBody, {0, 0, STANDARD_GRAVITY});
    // The swing and the push act along the world's x axis; the ramp scales only the push.
    const double lin =
        p.linearAmplitude * std::sin(2 * std::numbers::pi * p.linearFrequencyHz * t) +
        p.pushMs2 * strength;
    s.linear = rotate(toBody, {lin, 0, 0});
    s.accel = {s.gravity.x + s.linear.x, s.gravity.y + s.linear.y, s.gravity.z + s.linear.z};
    s.mag = rotate(toBody, p.magWorld);
    s.temperatureC = p.temperatureC;
    return s;
}

}  // namespace navletsim

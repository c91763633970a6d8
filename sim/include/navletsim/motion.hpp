// SPDX-License-Identifier: MIT
// The motion model: what the sensor experiences over time, in physical units.
//
// Frames: the world frame has X east, Y north, Z up. The orientation q turns
// body coordinates into world coordinates. The accelerometer measures specific
// force (gravity reads +9.80665 m/s² on the axis pointing up), the gravity
// output is that same 1 g part, linear acceleration the rest.
//
// Euler angles: q = Rz(-heading) · Ry(roll) · Rx(pitch), heading in
// [0, 360) growing clockwise seen from above, roll in [-90, 90], pitch in
// (-180, 180], all in degrees.
#pragma once

#include <array>
#include <cstdint>

namespace navletsim {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct Quat {
    double w = 1, x = 0, y = 0, z = 0;
};

inline constexpr double STANDARD_GRAVITY = 9.80665;

/// The rotation rate of the moving scenarios (Turning, Tumbling) when none
/// is given, in degrees per second: a turn in 12 s.
inline constexpr double DEFAULT_RATE_DPS = 30.0;

Quat operator*(const Quat& a, const Quat& b) noexcept;
Quat conjugate(const Quat& q) noexcept;
Quat axisAngle(Vec3 axis, double degrees) noexcept;
/// Rotates v by q (body to world for an orientation).
Vec3 rotate(const Quat& q, const Vec3& v) noexcept;
/// Orientation from Euler angles in degrees (convention above).
Quat fromEuler(double headingDeg, double rollDeg, double pitchDeg) noexcept;
/// Euler angles in degrees (heading, roll, pitch) of an orientation.
std::array<double, 3> toEuler(const Quat& q) noexcept;

enum class Scenario : std::uint8_t {
    Still,     ///< lying still in the start orientation (MotionParams::held aims it)
    Turning,   ///< turning about the vertical axis at `rateDps`
    Tumbling,  ///< rotating about a fixed tilted body axis at `rateDps`
    Manual,    ///< every output zero unless overridden (see VirtualChip::setOutputOverride)
    /// What a person does to calibrate the chip, over and over: the board
    /// rests on each of its six faces in turn for 1.25 steps of `paceS`
    /// seconds, turning from one to the next in half a step, then spins
    /// once about its X and once about its Y axis, a step each.
    CalibrationDance,
};

struct MotionParams {
    Scenario scenario = Scenario::Still;
    Quat start{};                     ///< orientation at time 0
    double rateDps = 0;               ///< rotation rate, degrees per second
    Vec3 axis{0, 0, 1};               ///< body rotation axis (Tumbling)
    Vec3 magWorld{0.0, 22.0, -42.0};  ///< earth field in world frame, µT
    double linearAmplitude = 0;       ///< m/s², sinusoid along world X
    double linearFrequencyHz = 1;
    /// A steady push along world X, m/s², on top of the sinusoid.
    double pushMs2 = 0;
    /// The rotation rate and the push grow linearly from 0 over the first
    /// `rampS` seconds and then hold (0: at full strength from the start).
    double rampS = 0;
    double temperatureC = 25;
    double paceS = 1;  ///< CalibrationDance: seconds one step takes

    static MotionParams still(Quat start = {}) {
        MotionParams p;
        p.start = start;
        return p;
    }
    /// Held still in the orientation of the chip's Euler angles, in degrees
    /// (the convention above): `rollDeg` in [-90, 90]; the pitch and heading
    /// may be any angle. Giving the chip new params while it runs
    /// (VirtualChip::setMotion) moves it there at once.
    static MotionParams held(double rollDeg, double pitchDeg, double headingDeg) {
        return still(fromEuler(headingDeg, rollDeg, pitchDeg));
    }
    static MotionParams turning(double dps = DEFAULT_RATE_DPS) {
        MotionParams p;
        p.scenario = Scenario::Turning;
        p.rateDps = dps;
        return p;
    }
    static MotionParams tumbling(double dps = DEFAULT_RATE_DPS) {
        MotionParams p;
        p.scenario = Scenario::Tumbling;
        p.rateDps = dps;
        p.axis = {0.6, 0.48, 0.64};
        return p;
    }
    /// Lying still, then pushed along world X: the push grows to `ms2` over
    /// `rampS` seconds and stays (a knock that keeps pressing).
    static MotionParams push(double ms2, double rampS) {
        MotionParams p;
        p.pushMs2 = ms2;
        p.rampS = rampS;
        return p;
    }
    /// Turning about the vertical axis, the rate growing from 0 to `dps`
    /// over `rampS` seconds and then holding.
    static MotionParams spinUp(double dps, double rampS) {
        MotionParams p = turning(dps);
        p.rampS = rampS;
        return p;
    }
    /// The calibration dance at `paceS` seconds a step (a chip whose
    /// calibration step is as long calibrates fully in one round).
    static MotionParams calibrationDance(double paceS = 1) {
        MotionParams p;
        p.scenario = Scenario::CalibrationDance;
        p.paceS = paceS;
        return p;
    }
    static MotionParams manual() {
        MotionParams p;
        p.scenario = Scenario::Manual;
        return p;
    }
};

/// Everything the chip outputs at one instant, in physical units.
struct MotionState {
    Quat orientation;
    std::array<double, 3> euler{};              ///< heading, roll, pitch (degrees)
    Vec3 accel, mag, gyroDps, linear, gravity;  ///< body frame
    double temperatureC = 0;
};

/// Whether MotionParams::held takes these angles: all finite, the roll in
/// [-90, 90].
bool canHold(double rollDeg, double pitchDeg, double headingDeg) noexcept;

/// State of the motion at time t seconds after its start.
MotionState motionAt(const MotionParams& params, double t) noexcept;

}  // namespace navletsim

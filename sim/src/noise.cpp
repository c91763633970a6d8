// SPDX-License-Identifier: MIT
#include "noise.hpp"

#include <cmath>
#include <numbers>

#include "draws.hpp"
#include "sensor_settings.hpp"

namespace navletsim::noise {

namespace {

// One sequence for each sensor's sample: seed, sensor and sample mixed.
Draws drawsFor(std::uint64_t seed, std::uint64_t sensor, std::int64_t sample) noexcept {
    // The result depends only on seed, sensor and sample number, so reading one sample twice gives
    // the same noise, and one sensor's draws do not disturb another's.
    Draws mix(seed ^ (sensor * 0xD1B54A32D192ED03ULL));
    mix.reseed(mix.next() ^ static_cast<std::uint64_t>(sample));
    return Draws(mix.next());
}

Vec3 plus(const Vec3& v, Draws& d, double sigma) noexcept {
    // Braces fix the order of evaluation from left to right, so x, y and z take their draws in
    // that order.
    return {v.x + sigma * d.normal(), v.y + sigma * d.normal(), v.z + sigma * d.normal()};
}

}  // namespace

MotionState add(MotionState s, std::uint64_t seed, Samples k, bool fused,
                const std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept {
    // Noise density times the root of the bandwidth gives the RMS, here turned from µg into m/s²;
    // a wider filter setting is noisier.
    const double accelRms = ACCEL_UG_PER_RT_HZ * 1e-6 * STANDARD_GRAVITY *
                            std::sqrt(sensors::accelBandwidthHz(page1[chipreg::P1_ACC_CONFIG]));
    const double gyroRms =
        GYRO_DPS_PER_RT_HZ * std::sqrt(sensors::gyroBandwidthHz(page1[chipreg::P1_GYR_CONFIG_0]));
    auto acc = drawsFor(seed, 1, k.accel);
    auto gyr = drawsFor(seed, 2, k.gyro);
    auto mag = drawsFor(seed, 3, k.mag);
    s.accel = plus(s.accel, acc, accelRms);
    s.gyroDps = plus(s.gyroDps, gyr, gyroRms);
    s.mag = plus(s.mag, mag, MAG_UT_RMS);
    if (fused) {
        auto fusion = drawsFor(seed, 4, k.accel);
        const double rad = FUSION_DEG_RMS * std::numbers::pi / 180;
        // A small random rotation: the vector's direction is the axis and its length the angle in
        // radians.
        const Vec3 turn{rad * fusion.normal(), rad * fusion.normal(), rad * fusion.normal()};
        const double angle = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
        // A zero turn has no axis and would divide by zero.
        if (angle > 0) {
            Quat q = s.orientation * axisAngle({turn.x / angle, turn.y / angle, turn.z / angle},
                                               angle * 180 / std::numbers::pi);
            // Brings the length back to 1, which rotate() relies on below.
            const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
            s.orientation = {q.w / n, q.x / n, q.y / n, q.z / n};
        }
        // Derived again from the disturbed orientation, so that angles and gravity agree with it,
        // and gravity plus linear still gives the noisy acceleration.
        s.euler = toEuler(s.orientation);
        s.gravity = rotate(conjugate(s.orientation), {0, 0, STANDARD_GRAVITY});
        s.linear = {s.accel.x - s.gravity.x, s.accel.y - s.gravity.y, s.accel.z - s.gravity.z};
    }
    return s;
}

}  // namespace navletsim::noise

// SPDX-License-Identifier: MIT
// The noise a real chip's outputs carry: each sensor's white noise at its
// datasheet density over the bandwidth it runs at, and in fusion the small
// wander of the fused orientation, passed on consistently to the Euler
// angles, gravity and linear acceleration. Each sample's noise is drawn from
// the seed and the sample alone, so that reads of one sample agree and a run
// repeats.
#pragma once

#include <array>
#include <cstdint>

#include "navletsim/motion.hpp"
#include "register_map.hpp"

namespace navletsim::noise {

/// The datasheet's figures the model uses.
inline constexpr double ACCEL_UG_PER_RT_HZ = 150;    // µg/√Hz
inline constexpr double GYRO_DPS_PER_RT_HZ = 0.014;  // °/s/√Hz
inline constexpr double MAG_UT_RMS = 0.4;            // µT, regular preset
/// The fused orientation's wander about each axis, degrees rms.
inline constexpr double FUSION_DEG_RMS = 0.02;

/// Which sample of each sensor the outputs show (in fusion all the same).
struct Samples {
    std::int64_t accel = 0, gyro = 0, mag = 0;
};

/// `state` as the chip's outputs show it: each sensor with its noise at the
/// bandwidth page 1 sets, and when `fused` the orientation turned by its
/// wander, the Euler angles and gravity following it, the linear
/// acceleration what the noisy accelerometer has beyond gravity.
MotionState add(MotionState state, std::uint64_t seed, Samples samples, bool fused,
                const std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept;

}  // namespace navletsim::noise

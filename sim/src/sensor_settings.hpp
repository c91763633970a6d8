// SPDX-License-Identifier: MIT
// What the sensors' own settings on page 1 do to the outputs: the
// accelerometer and gyroscope clip at their ranges, and outside fusion each
// sensor refreshes its output at the rate its bandwidth or data rate gives.
// The fusion modes set the sensors they use themselves.
#pragma once

#include <array>
#include <cstdint>

#include "navletsim/motion.hpp"
#include "register_map.hpp"

namespace navletsim::sensors {

/// Which sensors a fusion mode runs (and so configures).
struct Use {
    bool acc, mag, gyr;
};

/// A fusion mode's own settings written over page 1 for the sensors it uses.
void applyFusion(Use use, std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept;

/// Output refresh rates in Hz outside fusion.
double accelRateHz(std::uint8_t accConfig) noexcept;
double gyroRateHz(std::uint8_t gyrConfig0) noexcept;
double magRateHz(std::uint8_t magConfig) noexcept;

/// The filter bandwidths in Hz, which the sensors' noise spreads over.
double accelBandwidthHz(std::uint8_t accConfig) noexcept;
double gyroBandwidthHz(std::uint8_t gyrConfig0) noexcept;

/// The state with the accelerometer clipped at its range (each axis) and
/// the gyroscope at its range.
MotionState clip(MotionState state,
                 const std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept;

/// The gyroscope's range in °/s.
double gyroRangeDps(const std::array<std::uint8_t, regmap::PAGE_SIZE>& page1) noexcept;

/// `seconds` rounded down to a whole output period of a sensor refreshing
/// at `rateHz`.
double sampleTime(double seconds, double rateHz) noexcept;

}  // namespace navletsim::sensors

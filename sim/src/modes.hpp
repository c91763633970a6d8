// SPDX-License-Identifier: MIT
// What each operating mode runs: the sensors and fusion it uses, and the
// period at which it produces samples.
#pragma once

#include <chrono>

#include "navletsim/chip.hpp"
#include "outputs.hpp"

namespace navletsim::modes {

/// The outputs a mode fills: the sensors it runs and whether it fuses them.
outputs::Parts sensorsOf(Mode m) noexcept;

/// Output data period: fusion runs at 100 Hz except in Compass (20 Hz) and
/// M4G (50 Hz); the plain sensor modes are sampled at 100 Hz too.
Clock::duration periodOf(Mode m) noexcept;

/// The magnetometer's data period in the fusion modes: 20 Hz.
inline constexpr std::chrono::milliseconds MAG_PERIOD{50};

}  // namespace navletsim::modes

// SPDX-License-Identifier: MIT
// The calibration dance scenario (Scenario::CalibrationDance).
#pragma once

#include "navletsim/motion.hpp"

namespace navletsim {

/// How long one round of the dance lasts, at `step` seconds a step.
double calibrationDanceSeconds(double step) noexcept;

/// The state `t` seconds into the dance; it starts again after each round.
MotionState calibrationDanceAt(const MotionParams& params, double t) noexcept;

}  // namespace navletsim

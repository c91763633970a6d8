// SPDX-License-Identifier: MIT
// Pieces of the guided calibration that need no chip.
#pragma once

#include <string>
#include <string_view>

#include "navletlib/types.hpp"

namespace navlet::cli {

/// "accel [########----] 2/3": one level as a bar of `width` cells.
std::string levelBar(std::string_view name, unsigned level, int width = 24);

/// The one-line hint for the sensor that lags: the lowest of gyro, accel and
/// mag (in that order on a tie), or the fusion (sys) once those three are
/// done. Empty when fully calibrated.
std::string lagHint(const navletlib::CalibrationStatus& status);

}  // namespace navlet::cli

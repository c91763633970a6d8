// SPDX-License-Identifier: MIT
// Reading a calibration file for the chip: the 22-byte offset block, read
// once, with what can be checked in a file that has no header.
#pragma once

#include <string>
#include <variant>

#include "navletlib/bno055.hpp"

namespace navlet::cli {

/// The block in `path`, or the one-line reason it is refused: not
/// readable, a directory, fewer than 22 bytes, or (unless `force`) more
/// than 22 (read no further than the 23rd: a huge file or /dev/zero costs
/// nothing), an accelerometer radius beyond ±1000 or a magnetometer radius
/// beyond ±960, which no calibration of the chip produces. With `force`,
/// the first 22 bytes of a longer file are used, with a warning.
std::variant<navletlib::BNO055::OffsetBlock, std::string> readCalibrationFile(
    const std::string& path, bool force);

/// Why a calibration file cannot be saved at `path` (it is a directory, its
/// folder is missing or takes no new file, the file is read-only); empty
/// when it can. Checked before the chip is started.
std::string saveTargetProblem(const std::string& path);

/// The eleven values of a block, one per line, named as the chip lays them out.
std::string describeBlock(const navletlib::BNO055::OffsetBlock& block);

}  // namespace navlet::cli

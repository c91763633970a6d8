// SPDX-License-Identifier: MIT
// Calibration on the record: the status, the offset block, the calibration
// file and the automatic save. The public calls and the all-data reader call
// the same functions.
#pragma once

#include <optional>
#include <string_view>

#include "core/impl.hpp"

namespace navletlib::calibration {

/// CALIB_STAT decoded; empty when the read failed for good.
std::optional<CalibrationStatus> status(BNO055::Impl& impl);
/// The offset block, read in a detour through Config and recorded.
bool readOffsets(BNO055::Impl& impl, BNO055::OffsetBlock& block);
/// Record the offset block, then write it in a detour through Config.
void writeOffsets(BNO055::Impl& impl, const BNO055::OffsetBlock& block);
/// The calibration file (calibration_file.cpp).
bool saveFile(BNO055::Impl& impl, std::string_view path);
bool loadFile(BNO055::Impl& impl, std::string_view path);
/// The automatic save, once a cycle of the all-data reader while
/// auto-calibration is armed: the file is saved once the chip is fully
/// calibrated. A failure waits for the next cycle.
void autoSave(BNO055::Impl& impl) noexcept;

}  // namespace navletlib::calibration

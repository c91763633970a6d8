// SPDX-License-Identifier: MIT
// The 45 output bytes (registers 0x08 to 0x34) an all-data reading was made
// from. The library converts each 16-bit register value to a float with one
// single-precision multiplication, which maps distinct values to distinct
// floats; so the bytes the chip gave are found again exactly from the reading.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/registers.hpp"  // the library's factors (header only)
#include "navletlib/bno055.hpp"

namespace navlet::cli {

using OutputWindow = std::array<std::uint8_t, 45>;

/// The register value that `factor` turned into `value`; empty when no
/// 16-bit value gives it (the reading did not come from the chip's registers
/// through these factors).
std::optional<std::int16_t> registerValue(float value, float factor) noexcept;

/// The chip's output window behind `reading`; empty when a value has no
/// register value behind it.
std::optional<OutputWindow> outputWindow(const navletlib::BNO055::AllData& reading) noexcept;

/// The library's conversion factors (register units to SI units), from
/// the one place the library keeps them.
namespace factor {
inline constexpr float kAccel = navletlib::reg::ACCEL_SCALE;  // m/s² per LSB
inline constexpr float kMag = navletlib::reg::MAG_SCALE;      // µT per LSB
inline constexpr float kAngle = navletlib::reg::GYRO_SCALE;   // rad(/s) per LSB: π/2880
inline constexpr float kQuat = navletlib::reg::QUAT_SCALE;
static_assert(navletlib::reg::EULER_SCALE == kAngle, "angles and rates share one factor");
}  // namespace factor

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
// The one place where the motion events' settings turn from a person's units
// (mg, °/s, ms, s, samples) into the chip's register codes and back; the
// scales depend on the accelerometer's and gyroscope's ranges.
#pragma once

#include <array>
#include <cstdint>

#include "core/motion_settings.hpp"
#include "core/registers.hpp"
#include "navletlib/types.hpp"

namespace navletlib::motion {

/// Page 1 from ACC_Config (0x08) to GYR_AM_SET (0x1F), read in one go: the
/// ranges and every motion event register.
inline constexpr std::uint8_t BLOCK_FIRST = reg::ACC_CONFIG;
using Page1Block = std::array<std::uint8_t, reg::GYR_AM_SET - reg::ACC_CONFIG + 1>;

/// The ranges the thresholds are scaled with.
struct Ranges {
    AccelRange acc = AccelRange::G4;
    GyroRange gyr = GyroRange::Dps2000;
};

/// Each setter checks every field (std::invalid_argument naming the field)
/// before it changes any register value in `into`.
void encode(const AnyMotionConfig& c, Ranges r, MotionSettings& into);
void encode(const NoMotionConfig& c, Ranges r, MotionSettings& into);
void encode(const HighGConfig& c, Ranges r, MotionSettings& into);
void encode(const GyroAnyMotionConfig& c, Ranges r, MotionSettings& into);
void encode(const GyroHighRateConfig& c, Ranges r, MotionSettings& into);

AnyMotionConfig decodeAnyMotion(const Page1Block& b) noexcept;
NoMotionConfig decodeNoMotion(const Page1Block& b) noexcept;
HighGConfig decodeHighG(const Page1Block& b) noexcept;
GyroAnyMotionConfig decodeGyroAnyMotion(const Page1Block& b) noexcept;
GyroHighRateConfig decodeGyroHighRate(const Page1Block& b) noexcept;

}  // namespace navletlib::motion

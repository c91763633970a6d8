// SPDX-License-Identifier: MIT
// The checks a reading passes before it is handed out: what the chip's own
// outputs allow to be checked, on the register values as read (before any
// conversion). Pure functions over the bytes and the limits of the moment;
// no allocation, no lock, no bus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "navletlib/types.hpp"

namespace navletlib::checks {

/// What the checks of one reading need to know of the chip's configuration,
/// taken from the state record once per reading (readingLimits).
struct Limits {
    bool fusion = false;  ///< a fusion mode runs: the fused outputs are checked against each other
    std::int32_t accMax = 0;  ///< largest accelerometer magnitude per axis, in LSB
    std::int32_t gyrMax = 0;  ///< largest gyroscope magnitude per axis, in LSB
};

/// The limits for a mode and the sensors' range settings: `accRangeCode`
/// from ACC_Config (0: 2 g, 1: 4 g, 2: 8 g, 3: 16 g) and `gyrRangeCode` from
/// GYR_Config_0 (0: 2000 °/s ... 4: 125 °/s). In the fusion modes the chip
/// sets the ranges itself (4 g, 2000 °/s) unless wider ones were set.
Limits limitsFor(OpMode mode, std::uint8_t accRangeCode, std::uint8_t gyrRangeCode) noexcept;

/// The kinds of output a single-vector read fetches.
enum class Output : std::uint8_t {
    Accelerometer,
    Magnetometer,
    Gyroscope,
    Euler,
    Quaternion,
    LinearAcceleration,
    Gravity,
};

/// The check a reading failed; `None` when it passed. The order is that of
/// LinkHealth::refused_by.
enum class Verdict : std::uint8_t {
    None = 0,
    Range,               ///< a value the chip cannot give in its range and units
    QuaternionNorm,      ///< the quaternion is not of unit length
    GravityNorm,         ///< the gravity vector is not 1 g long
    AccelSum,            ///< accelerometer ≠ linear acceleration + gravity
    GravityOrientation,  ///< gravity and quaternion describe different tilts
    EulerOrientation,    ///< Euler angles and quaternion describe different orientations
    ReadTwice,           ///< two reads of the same sample differ
};
inline constexpr std::size_t VERDICTS = 8;

/// The 45-byte output window (ACC_DATA to TEMP).
Verdict allData(const std::uint8_t* window, const Limits& limits) noexcept;
/// The 18-byte raw window (accelerometer, magnetometer, gyroscope).
Verdict rawTriple(const std::uint8_t* window, const Limits& limits) noexcept;
/// One output read alone (6 bytes; 8 for the quaternion).
Verdict single(Output output, const std::uint8_t* bytes, const Limits& limits) noexcept;
/// The TEMP register.
Verdict temperature(std::int8_t celsius) noexcept;

}  // namespace navletlib::checks

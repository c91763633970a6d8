// SPDX-License-Identifier: MIT
// How the chip presents what it measures: the placement of its axes on the
// board (AXIS_MAP_CONFIG, AXIS_MAP_SIGN) and the units UNIT_SEL selects, applied
// to a state of the motion model before the output registers are filled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "navletsim/motion.hpp"

namespace navletsim::outputs {

/// Output axis i reports input axis `from[i]`, negated when `negate[i]`.
struct Placement {
    std::array<int, 3> from{0, 1, 2};
    std::array<bool, 3> negate{};
};

/// The placement the two registers select; empty when AXIS_MAP_CONFIG names
/// an axis twice or holds the unused field value 3.
std::optional<Placement> placementOf(std::uint8_t config, std::uint8_t sign) noexcept;

/// The state as the placed chip reports it: every vector in the remapped
/// axes, and the orientation (with its Euler angles) of the remapped frame.
MotionState place(const MotionState& state, const Placement& placement) noexcept;

/// Which outputs the mode fills.
struct Parts {
    bool acc, mag, gyr, fusion;
};

inline constexpr std::size_t WINDOW_LEN = 45;  // ACC_DATA .. TEMP

/// Fills the output window (ACC_DATA .. TEMP) in the units of `unitSel`.
void encode(const MotionState& state, Parts parts, std::uint8_t unitSel,
            std::array<std::uint8_t, WINDOW_LEN>& window) noexcept;

}  // namespace navletsim::outputs

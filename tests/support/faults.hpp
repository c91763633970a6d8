// SPDX-License-Identifier: MIT
// Faults for the virtual chip to inject.
#pragma once

#include <cstdint>
#include <optional>

#include "navletsim/chip.hpp"
#include "navletsim/faults.hpp"
#include "registers.hpp"

namespace support {

/// A fault of `kind` on the next `count` matching transactions (a window of
/// VirtualChip::failFor ignores the count), optionally only on transactions
/// starting at register `reg`.
inline navletsim::Fault fault(navletsim::FaultKind kind, navletsim::Match match, int count,
                              std::optional<std::uint8_t> reg = std::nullopt) {
    navletsim::Fault f;
    f.kind = kind;
    f.match = match;
    f.count = count;
    f.reg = reg;
    return f;
}

/// The chip refuses the next `count` matching transactions.
inline navletsim::Fault refusal(navletsim::Match match, int count,
                                std::optional<std::uint8_t> reg = std::nullopt) {
    return fault(navletsim::FaultKind::Fail, match, count, reg);
}

}  // namespace support

// SPDX-License-Identifier: MIT
// The chip's register map: which addresses exist on each page, which of them
// a host may write, and the contents both pages power on with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "navletsim/registers.hpp"

namespace navletsim::regmap {

inline constexpr std::size_t PAGE_SIZE = chipreg::PAGE_SIZE;

using Page = std::array<std::uint8_t, PAGE_SIZE>;

enum class Access : std::uint8_t {
    Writable,  ///< a configuration register (some only in CONFIG mode)
    ReadOnly,  ///< identities, outputs, status, the unique identifier
    Invalid,   ///< no register of the chip at this address
};

/// Page 0 ends at 0x6A; page 1 has 0x07 to 0x1F and the unique identifier
/// at 0x50 to 0x5F. Page 0's reserved 0x3C counts as read-only.
Access accessOf(std::uint8_t page, std::size_t reg) noexcept;

/// Page 0 as the chip powers on (PAGE_ID, CHIP_ID and the computed
/// registers are kept apart).
Page page0PowerOn() noexcept;

/// Page 1 as the chip powers on (PAGE_ID itself is kept apart).
Page page1PowerOn() noexcept;

}  // namespace navletsim::regmap

// The chip's register map: which addresses exist on each page, which of them
// a host may write, and the power-on contents of page 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace navletsim::regmap {

inline constexpr std::size_t PAGE_SIZE = 0x80;

enum class Access : std::uint8_t {
    Writable,  ///< a configuration register (some only in CONFIG mode)
    ReadOnly,  ///< identities, outputs, status, the unique identifier
    Invalid,   ///< no register of the chip at this address
};

/// Page 0 ends at 0x6A; page 1 has 0x07 to 0x1F and the unique identifier
/// at 0x50 to 0x5F. Page 0's reserved 0x3C counts as read-only.
Access accessOf(std::uint8_t page, std::size_t reg) noexcept;

/// Page 1 as the chip powers on (PAGE_ID itself is kept apart).
std::array<std::uint8_t, PAGE_SIZE> page1PowerOn() noexcept;

}  // namespace navletsim::regmap

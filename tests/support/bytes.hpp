// SPDX-License-Identifier: MIT
// Register bytes as the chip lays them out: little-endian 16-bit values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

using Bytes = std::vector<std::uint8_t>;

/// The signed 16-bit value at `off`, low byte first.
inline std::int16_t le16(const Bytes& b, std::size_t off) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[off] | b[off + 1] << 8));
}

/// `value` as two bytes, low byte first.
inline Bytes le16Bytes(std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    return {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)};
}

}  // namespace support

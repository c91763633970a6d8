// SPDX-License-Identifier: MIT
// One byte as the messages print it: "0xA0".
#pragma once

#include <cstdint>
#include <string>

namespace navletlib {

inline std::string hexByte(std::uint8_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {'0', 'x', digits[value >> 4], digits[value & 0x0F]};
}

}  // namespace navletlib

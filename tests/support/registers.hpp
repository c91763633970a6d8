// SPDX-License-Identifier: MIT
// Register names from the virtual chip's own table (the tests' oracle,
// independent of the library's constants) and reading the chip's registers
// directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.hpp"
#include "navletsim/chip.hpp"

namespace support {

namespace chipreg = navletsim::chipreg;

/// The 22-byte offset block as the chip holds it in its page 0 registers.
inline Bytes chipOffsets(const navletsim::VirtualChip& chip) {
    Bytes out;
    for (std::size_t i = 0; i < chipreg::OFFSETS_LEN; ++i) {
        out.push_back(chip.peek(0, static_cast<std::uint8_t>(chipreg::OFFSETS + i)));
    }
    return out;
}

}  // namespace support

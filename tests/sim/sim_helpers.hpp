// SPDX-License-Identifier: MIT
// Small helpers shared by the virtual chip tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "navletsim/chip.hpp"

namespace simtest {

using namespace std::chrono_literals;
using support::Bytes;

inline navletsim::Reply put(navletsim::VirtualChip& chip, std::uint8_t reg, Bytes data) {
    return chip.write(navletsim::Bus::Transport, reg, data.data(), data.size());
}

inline Bytes get(navletsim::VirtualChip& chip, std::uint8_t reg, std::size_t n) {
    Bytes out(n, 0xCC);
    chip.read(navletsim::Bus::Transport, reg, out.data(), n);
    return out;
}

using support::le16;

/// Switches mode and waits out the switching time, as a careful host does.
inline void setMode(navletsim::VirtualChip& chip, navletsim::Mode m) {
    put(chip, navletsim::chipreg::OPR_MODE, {static_cast<std::uint8_t>(m)});
    std::this_thread::sleep_for(m == navletsim::Mode::Config ? 20ms : 8ms);
}

}  // namespace simtest

// SPDX-License-Identifier: MIT
#include "register_map.hpp"

namespace navletsim::regmap {

namespace {

// Classifies each register address by page and builds the pages' power-on contents from the tables
// of register and value pairs. The write path asks accessOf before it stores a byte.
constexpr std::uint8_t P1_CONFIG_FIRST = chipreg::P1_ACC_CONFIG;
constexpr std::uint8_t P1_CONFIG_LAST = chipreg::P1_GYR_AM_SET;
constexpr std::uint8_t P1_UNIQUE_ID_LAST = chipreg::P1_UNIQUE_ID + chipreg::UNIQUE_ID_LEN - 1;

template <std::size_t N>
Page pageOf(const chipreg::PowerOnValue (&values)[N]) noexcept {
    // Zeroed first, so an address missing from the table powers on as 0.
    Page p{};
    for (const auto& [reg, value] : values)
        p[reg] = value;
    return p;
}

}  // namespace

Access accessOf(std::uint8_t page, std::size_t reg) noexcept {
    if (reg == chipreg::PAGE_ID)
        return Access::Writable;
    if (page == 0) {
        if (reg > chipreg::P0_LAST)
            return Access::Invalid;
        // The reserved register needs its own test; otherwise it would fall through to Writable.
        if (reg <= chipreg::SYS_ERR || reg == chipreg::P0_RESERVED)
            return Access::ReadOnly;
        return Access::Writable;
    }
    if (reg >= P1_CONFIG_FIRST && reg <= P1_CONFIG_LAST)
        return Access::Writable;
    if (reg >= chipreg::P1_UNIQUE_ID && reg <= P1_UNIQUE_ID_LAST)
        return Access::ReadOnly;
    return Access::Invalid;
}

Page page0PowerOn() noexcept {
    return pageOf(chipreg::PAGE0_POWER_ON);
}

Page page1PowerOn() noexcept {
    return pageOf(chipreg::PAGE1_POWER_ON);
}

}  // namespace navletsim::regmap

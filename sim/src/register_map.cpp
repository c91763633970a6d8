#include "register_map.hpp"

#include <utility>

namespace navletsim::regmap {

namespace {

constexpr std::uint8_t PAGE_ID = 0x07;
constexpr std::uint8_t P0_LAST = 0x6A;            // MAG_RADIUS_MSB
constexpr std::uint8_t P0_READ_ONLY_LAST = 0x3A;  // SYS_ERR
constexpr std::uint8_t P0_RESERVED = 0x3C;
constexpr std::uint8_t P1_CONFIG_FIRST = 0x08;  // ACC_Config
constexpr std::uint8_t P1_CONFIG_LAST = 0x1F;   // GYR_AM_SET
constexpr std::uint8_t P1_UNIQUE_ID_FIRST = 0x50;
constexpr std::uint8_t P1_UNIQUE_ID_LAST = 0x5F;

// Page-1 registers with a power-on value other than 0.
constexpr std::pair<std::uint8_t, std::uint8_t> PAGE1_DEFAULTS[] = {
    {0x08, 0x0D},  // ACC_Config
    {0x09, 0x6B},  // MAG_Config
    {0x0A, 0x38},  // GYR_Config_0
    {0x0B, 0x00},  // GYR_Config_1
    {0x11, 0x14},  // ACC_AM_THRES
    {0x12, 0x03},  // ACC_INT_Settings
    {0x13, 0x0F},  // ACC_HG_DURATION
    {0x14, 0xC0},  // ACC_HG_THRES
    {0x15, 0x0A},  // ACC_NM_THRES
    {0x16, 0x0B},  // ACC_NM_SET
    {0x17, 0x00},  // GYR_INT_SETTING
    {0x18, 0x01},  // GYR_HR_X_SET
    {0x19, 0x19},  // GYR_DUR_X
    {0x1A, 0x01},  // GYR_HR_Y_SET
    {0x1B, 0x19},  // GYR_DUR_Y
    {0x1C, 0x01},  // GYR_HR_Z_SET
    {0x1D, 0x19},  // GYR_DUR_Z
    {0x1E, 0x04},  // GYR_AM_THRES
    {0x1F, 0x0A},  // GYR_AM_SET
};

}  // namespace

Access accessOf(std::uint8_t page, std::size_t reg) noexcept {
    if (reg == PAGE_ID)
        return Access::Writable;
    if (page == 0) {
        if (reg > P0_LAST)
            return Access::Invalid;
        if (reg <= P0_READ_ONLY_LAST || reg == P0_RESERVED)
            return Access::ReadOnly;
        return Access::Writable;
    }
    if (reg >= P1_CONFIG_FIRST && reg <= P1_CONFIG_LAST)
        return Access::Writable;
    if (reg >= P1_UNIQUE_ID_FIRST && reg <= P1_UNIQUE_ID_LAST)
        return Access::ReadOnly;
    return Access::Invalid;
}

std::array<std::uint8_t, PAGE_SIZE> page1PowerOn() noexcept {
    std::array<std::uint8_t, PAGE_SIZE> p{};
    for (const auto& [reg, value] : PAGE1_DEFAULTS)
        p[reg] = value;
    return p;
}

}  // namespace navletsim::regmap

// SPDX-License-Identifier: MIT
// What the sensors' settings on page 1 do to the outputs: the accelerometer
// clips at its range, each sensor refreshes at its own rate outside fusion,
// and the fusion modes write their own settings over page 1.
#include <gtest/gtest.h>

#include <cmath>

#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;
namespace r = navletsim::chipreg;

namespace {

constexpr std::uint8_t PAGE_1 = 1, PAGE_0 = 0;

// Writes one page-1 register in Config, then enters `mode`.
void configure(VirtualChip& chip, std::uint8_t reg, std::uint8_t value, Mode mode) {
    setMode(chip, Mode::Config);
    put(chip, r::PAGE_ID, {PAGE_1});
    put(chip, reg, {value});
    put(chip, r::PAGE_ID, {PAGE_0});
    setMode(chip, mode);
}

std::int16_t accelX(VirtualChip& chip) {
    return le16(get(chip, r::ACC_DATA, 6), 0);
}

TEST(SimSensorSettings, AccelerometerClipsAtItsRange) {
    // Along X a slow sine of 10 000 m/s²: from 0.05 s to 5 s beyond ±16 g.
    MotionParams motion;
    motion.linearAmplitude = 10000;
    motion.linearFrequencyHz = 0.05;
    for (std::uint8_t range = 0; range < 4; ++range) {
        VirtualChip chip(ChipTiming{}, motion);
        configure(chip, r::P1_ACC_CONFIG, range, Mode::AccOnly);
        chip.restartMotion();
        std::this_thread::sleep_for(150ms);
        const double limit = (2 << range) * STANDARD_GRAVITY;
        EXPECT_NEAR(accelX(chip) / 100.0, limit, 0.01) << "range code " << int(range);
    }
}

TEST(SimSensorSettings, OutsideFusionEachSensorRefreshesAtItsRate) {
    // Turning at 100 °/s: every magnetometer sample differs from the last.
    VirtualChip chip(ChipTiming{}, MotionParams::turning(100));
    configure(chip, r::P1_MAG_CONFIG, 0x00, Mode::MagOnly);  // 2 Hz
    // Two reads 100 ms apart within the first 0.5 s see one sample; a busy
    // machine may stretch the pair beyond it, so it is tried again then.
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        chip.restartMotion();
        const auto start = std::chrono::steady_clock::now();
        const Bytes first = get(chip, r::MAG_DATA, 6);
        std::this_thread::sleep_for(100ms);
        const Bytes second = get(chip, r::MAG_DATA, 6);
        if (std::chrono::steady_clock::now() - start < 500ms) {
            EXPECT_EQ(second, first) << "held between 2 Hz samples";
            held = true;
        }
        std::this_thread::sleep_for(550ms - (std::chrono::steady_clock::now() - start));
        EXPECT_NE(get(chip, r::MAG_DATA, 6), first) << "the next sample after 0.5 s";
    }
    EXPECT_TRUE(held) << "no pair of reads within 0.5 s";

    configure(chip, r::P1_MAG_CONFIG, 0x07, Mode::MagOnly);  // 30 Hz
    const Bytes fast = get(chip, r::MAG_DATA, 6);
    std::this_thread::sleep_for(80ms);
    EXPECT_NE(get(chip, r::MAG_DATA, 6), fast);
}

TEST(SimSensorSettings, FusionWritesItsOwnSettingsForTheSensorsItUses) {
    const struct {
        Mode mode;
        bool acc, mag, gyr;
    } cases[] = {
        {Mode::IMUPlus, true, false, true}, {Mode::Compass, true, true, false},
        {Mode::M4G, true, true, false},     {Mode::NDOF, true, true, true},
        {Mode::AMG, false, false, false},
    };
    for (const auto& c : cases) {
        VirtualChip chip;
        setMode(chip, Mode::Config);
        put(chip, r::PAGE_ID, {PAGE_1});
        put(chip, r::P1_ACC_CONFIG, {0x03, 0x00, 0x20, 0x01});
        put(chip, r::PAGE_ID, {PAGE_0});
        setMode(chip, c.mode);
        get(chip, r::CHIP_ID, 1);  // the switch has ended
        EXPECT_EQ(chip.peek(1, r::P1_ACC_CONFIG), c.acc ? 0x0D : 0x03) << int(c.mode);
        EXPECT_EQ(chip.peek(1, r::P1_MAG_CONFIG), c.mag ? 0x6D : 0x00) << int(c.mode);
        EXPECT_EQ(chip.peek(1, r::P1_GYR_CONFIG_0), c.gyr ? 0x38 : 0x20) << int(c.mode);
        EXPECT_EQ(chip.peek(1, r::P1_GYR_CONFIG_1), c.gyr ? 0x00 : 0x01) << int(c.mode);
    }
}

}  // namespace

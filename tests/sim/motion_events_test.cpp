// SPDX-License-Identifier: MIT
// The motion events the chip raises from its motion model, by register:
// the axes each event watches, slow-motion beside no-motion, INT_EN and
// INT_MSK, and the sensor that must run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "cases.hpp"
#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;
namespace r = navletsim::chipreg;

namespace {

struct EventCase {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> page1;  // in Config, then INT_EN/MSK
    Mode mode;
    MotionParams motion;
    std::uint8_t expected;  // INT_STA after the motion; 0: nothing raised
    bool pin;
};

constexpr double kG = STANDARD_GRAVITY;

// At ±4 g (power-on): high-g threshold steps of 15.625 mg, slope steps of 7.8125 mg.
const std::vector<EventCase>& cases() {
    static const std::vector<EventCase> all{
        // 2 g along X; high-g watching X (0x20) with 1500 mg, 2 ms.
        {"HighGOnItsAxis",
         {{0x14, 96}, {0x13, 0}, {0x12, 0x20}, {0x10, 0x20}, {0x0F, 0x20}},
         Mode::AMG,
         MotionParams::push(2 * kG, 0.1),
         0x20,
         true},
        // The same push, high-g watching Y only.
        {"HighGNotOnAnotherAxis",
         {{0x14, 96}, {0x13, 0}, {0x12, 0x40}, {0x10, 0x20}, {0x0F, 0x20}},
         Mode::AMG,
         MotionParams::push(2 * kG, 0.1),
         0,
         false},
        // Enabled but not routed: INT_STA tells, the pin stays low.
        {"HighGNotRouted",
         {{0x14, 96}, {0x13, 0}, {0x12, 0x20}, {0x10, 0x20}, {0x0F, 0x00}},
         Mode::AMG,
         MotionParams::push(2 * kG, 0.1),
         0x20,
         false},
        // Routed but not enabled: nothing.
        {"HighGNotEnabled",
         {{0x14, 96}, {0x13, 0}, {0x12, 0x20}, {0x10, 0x00}, {0x0F, 0x20}},
         Mode::AMG,
         MotionParams::push(2 * kG, 0.1),
         0,
         false},
        // ACC_NM_SET bit 0 clear: slow-motion, a slope above 31.25 mg for 2 samples.
        {"SlowMotion",
         {{0x15, 4}, {0x16, 0x02}, {0x12, 0x1C}, {0x10, 0x80}, {0x0F, 0x80}},
         Mode::AMG,
         MotionParams::push(kG, 0.2),
         0x80,
         true},
        // Any-motion needs the accelerometer: not in GyroOnly.
        {"AnyMotionNotWithoutTheAccelerometer",
         {{0x11, 4}, {0x12, 0x1C}, {0x10, 0x40}, {0x0F, 0x40}},
         Mode::GyroOnly,
         MotionParams::push(kG, 0.2),
         0,
         false},
        // High-rate on Z only with 250 °/s: a spin about the vertical axis.
        {"HighRateOnZ",
         {{0x1C, 4}, {0x1D, 0}, {0x17, 0x20}, {0x10, 0x08}, {0x0F, 0x08}},
         Mode::GyroOnly,
         MotionParams::spinUp(400, 0.1),
         0x08,
         true},
        {"HighRateNotOnX",
         {{0x18, 4}, {0x19, 0}, {0x17, 0x08}, {0x10, 0x08}, {0x0F, 0x08}},
         Mode::GyroOnly,
         MotionParams::spinUp(400, 0.1),
         0,
         false},
    };
    return all;
}

class SimMotionEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(SimMotionEvents, RaisedAsTheRegistersSay) {
    const EventCase& c = GetParam();
    VirtualChip chip(ChipTiming{});
    setMode(chip, Mode::Config);
    put(chip, r::PAGE_ID, {1});
    for (const auto& [reg, value] : c.page1) {
        put(chip, reg, {value});
    }
    put(chip, r::PAGE_ID, {0});
    setMode(chip, c.mode);
    chip.tick();
    chip.startMotion(c.motion);
    // Half a second of samples, looked at every few milliseconds.
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
        chip.tick();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(chip.peek(0, r::INT_STA), c.expected);
    EXPECT_EQ(chip.intPin(), c.pin);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimMotionEvents, ::testing::ValuesIn(cases()), support::CaseName{});

}  // namespace

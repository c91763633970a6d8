// SPDX-License-Identifier: MIT
// The chip's identity and health registers: identities and revisions, the
// system status that follows the mode, the error code, the self-test run
// through SYS_TRIGGER, and the unique identifier on page 1.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;
namespace r = navletsim::chipreg;

namespace {

constexpr std::uint8_t kSysTrigger = r::SYS_TRIGGER;

std::uint8_t status(VirtualChip& chip) {
    return get(chip, r::SYS_STATUS, 1)[0];
}

ChipTiming instantSwitches() {
    ChipTiming t;
    t.boot = 20ms;
    t.toConfig = 0ms;
    t.fromConfig = 0ms;
    return t;
}

}  // namespace

TEST(ChipHealth, PowerOnIdentityAndHealth) {
    VirtualChip chip;
    const Bytes ids = get(chip, r::CHIP_ID, 7);
    EXPECT_EQ((Bytes(ids.begin(), ids.begin() + 4)), (Bytes{0xA0, 0xFB, 0x32, 0x0F}));
    EXPECT_NE(ids[4] | ids[5], 0) << "a software revision";
    EXPECT_NE(ids[6], 0) << "a bootloader revision";
    EXPECT_EQ(get(chip, r::ST_RESULT, 1), Bytes{0x0F});
    // SYS_STATUS, SYS_ERR in one read: idle in CONFIG, no error.
    EXPECT_EQ(get(chip, r::SYS_STATUS, 2), (Bytes{0, 0}));
}

TEST(ChipHealth, SystemStatusFollowsTheMode) {
    VirtualChip chip(instantSwitches());
    const struct {
        Mode mode;
        std::uint8_t status;
    } cases[] = {
        {Mode::NDOF, 5}, {Mode::IMUPlus, 5}, {Mode::Compass, 5}, {Mode::NDOF_FMC_Off, 5},
        {Mode::AMG, 6},  {Mode::AccOnly, 6}, {Mode::MagGyro, 6}, {Mode::Config, 0},
    };
    for (const auto& c : cases) {
        put(chip, r::OPR_MODE, {static_cast<std::uint8_t>(c.mode)});
        EXPECT_EQ(status(chip), c.status) << "mode " << int(c.mode);
        EXPECT_EQ(chip.peek(0, r::SYS_STATUS), c.status);
    }
    // Not before a switch has taken effect: during the switch the old mode runs.
    chip.setModeSwitchTimes(19ms, 7ms);
    put(chip, r::OPR_MODE, {static_cast<std::uint8_t>(Mode::NDOF)});
    EXPECT_EQ(status(chip), 0);
}

TEST(ChipHealth, ErrorCodeReportsASystemError) {
    VirtualChip chip(instantSwitches());
    put(chip, r::OPR_MODE, {static_cast<std::uint8_t>(Mode::NDOF)});
    chip.setSystemError(9);
    EXPECT_EQ(get(chip, r::SYS_STATUS, 2), (Bytes{1, 9}));
    chip.setSystemError(0);
    EXPECT_EQ(get(chip, r::SYS_STATUS, 2), (Bytes{5, 0}));
}

TEST(ChipHealth, SelfTestRunsInConfigAndReportsEachPart) {
    VirtualChip chip(instantSwitches());
    chip.setSelfTestTime(300ms);            // long enough to be seen running on a loaded machine
    chip.setSelfTestFailures(0x02 | 0x08);  // magnetometer and microcontroller
    put(chip, kSysTrigger, {0x80 | 0x01});  // external clock kept, self-test started
    EXPECT_EQ(status(chip), 4);
    EXPECT_EQ(get(chip, r::ST_RESULT, 1), Bytes{0x0F}) << "the power-on result until the test ends";
    EXPECT_EQ(chip.peek(0, kSysTrigger), 0x80) << "the trigger bit clears itself";
    std::this_thread::sleep_for(320ms);
    EXPECT_EQ(status(chip), 0);
    EXPECT_EQ(get(chip, r::ST_RESULT, 1), Bytes{0x05});
    EXPECT_TRUE(chip.violations().empty());

    // The failures also show in the power-on self-test after a reset.
    put(chip, kSysTrigger, {0x20});
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(get(chip, r::ST_RESULT, 1), Bytes{0x05});
    chip.setSelfTestFailures(0);
    chip.setSelfTestTime(10ms);
    put(chip, kSysTrigger, {0x01});
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(get(chip, r::ST_RESULT, 1), Bytes{0x0F});
}

TEST(ChipHealth, SelfTestOutsideConfigIsRefused) {
    VirtualChip chip(instantSwitches());
    chip.setSelfTestFailures(0x01);
    put(chip, r::OPR_MODE, {static_cast<std::uint8_t>(Mode::AMG)});
    put(chip, kSysTrigger, {0x01});
    EXPECT_EQ(status(chip), 6);
    ASSERT_EQ(chip.violations().size(), 1u);
    EXPECT_NE(chip.violations()[0].what.find("self-test"), std::string::npos);
    EXPECT_EQ(get(chip, r::ST_RESULT, 1), Bytes{0x0F});
}

TEST(ChipHealth, UniqueIdOnPageOneFollowsTheSeed) {
    VirtualChip chip;
    put(chip, r::PAGE_ID, {1});
    const Bytes id = get(chip, r::P1_UNIQUE_ID, 16);
    const auto expected = chip.uniqueId();
    EXPECT_EQ(id, Bytes(expected.begin(), expected.end()));
    EXPECT_GT(std::set<std::uint8_t>(id.begin(), id.end()).size(), 8u) << "well spread";
    EXPECT_EQ(get(chip, r::P1_UNIQUE_ID + 15, 1), Bytes{id[15]});

    chip.setUniqueIdSeed(42);
    const Bytes other = get(chip, r::P1_UNIQUE_ID, 16);
    EXPECT_NE(other, id);
    VirtualChip twin;
    twin.setUniqueIdSeed(42);
    const auto same = twin.uniqueId();
    EXPECT_EQ(other, Bytes(same.begin(), same.end()));

    // Read-only, and only on page 1.
    EXPECT_FALSE(chip.violations().size());
    put(chip, r::P1_UNIQUE_ID, {0});
    EXPECT_EQ(chip.violations().size(), 1u);
    EXPECT_EQ(get(chip, r::P1_UNIQUE_ID, 16), other);
    put(chip, r::PAGE_ID, {0});
    EXPECT_EQ(get(chip, r::P1_UNIQUE_ID, 1), Bytes{0});
}

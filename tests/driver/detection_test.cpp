// SPDX-License-Identifier: MIT
// Finding the chip in begin() on every bus: nothing answering, something
// else answering, and a chip that is merely slow to boot.
#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::OpMode;

namespace {

using support::Bus;
using support::Rig;

/// The chip on `bus`; `elsewhere`: the device looks where nothing answers (a
/// silent chip, or an empty I2C address).
std::unique_ptr<Rig> rigOn(Bus bus, const std::shared_ptr<navletsim::VirtualChip>& chip,
                           bool elsewhere) {
    support::RigOptions options;
    if (elsewhere) {
        chip->setSilent(bus != Bus::I2C);
        options.deviceAddress = 0x29;
    }
    return std::make_unique<Rig>(bus, chip, options);
}

class Detection : public testing::TestWithParam<Bus> {
protected:
    std::shared_ptr<navletsim::VirtualChip> chip = std::make_shared<navletsim::VirtualChip>();
};

// Before, every unanswered probe escalated into a full reconnection (which
// probes again): minutes of waiting and hundreds of messages. The chip's own
// boot allowance is about a second, so a few seconds is plenty.
constexpr auto kGenerous = 10s;

TEST_P(Detection, NothingAnsweringFailsWithinTheBootAllowanceAndOneMessage) {
    const auto rig = rigOn(GetParam(), chip, true);
    auto& device = rig->device;
    auto& log = rig->log;
    const auto start = Clock::now();
    EXPECT_FALSE(device.begin(OpMode::NDOF));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 1000ms) << "gave up before a booting chip could have answered";
    EXPECT_LT(took, kGenerous);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"BNO055 not detected. Found ID: 0x00"});
    EXPECT_EQ(device.getDiagnostics().reconnect_attempts, 0u);
    EXPECT_GT(device.getDiagnostics().read_failures, 0u);
    EXPECT_EQ(chip->resets(), 0);
}

TEST_P(Detection, AnotherIdentityFailsJustAsFast) {
    chip->setChipId(0x55);
    const auto rig = rigOn(GetParam(), chip, false);
    auto& device = rig->device;
    auto& log = rig->log;
    const auto start = Clock::now();
    EXPECT_FALSE(device.begin(OpMode::NDOF));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"BNO055 not detected. Found ID: 0x55"});
    EXPECT_EQ(device.getDiagnostics().reconnect_attempts, 0u);
    EXPECT_EQ(chip->resets(), 0);
}

TEST_P(Detection, AChipThatTakesASecondToBootIsFoundBeforeAndAfterTheReset) {
    // A whole second, beyond the real part's 650 ms: 100 quick probes 10 ms
    // apart end just short of it, so the probes must last the boot allowance.
    chip->setBootTime(1000ms);
    chip->brownOut();  // powering up as begin starts
    const auto rig = rigOn(GetParam(), chip, false);
    auto& device = rig->device;
    auto& log = rig->log;
    ASSERT_TRUE(device.begin(OpMode::NDOF)) << testing::PrintToString(log.texts());
    EXPECT_EQ(chip->resets(), 2);  // the power-up and begin's own reset
    EXPECT_EQ(chip->mode(), navletsim::Mode::NDOF);
    EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
    EXPECT_EQ(device.getDiagnostics().reconnect_attempts, 0u);
}

INSTANTIATE_TEST_SUITE_P(Buses, Detection, support::kAllBuses, support::busParamName);

}  // namespace

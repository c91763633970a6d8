// Finding the chip in begin() on every bus: nothing answering, something
// else answering, and a chip that is merely slow to boot.
#include <gtest/gtest.h>

#include "bus_makers.hpp"
#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::OpMode;

namespace {

struct Bus {
    const char* name;
    BusMaker make;
    BusMaker makeElsewhere; // a device looking where nothing answers
};

const Bus kBuses[] = {
    {"Transport", onTransport,
     [](const std::shared_ptr<navletsim::VirtualChip>& chip, std::shared_ptr<void>& keep) {
         chip->setSilent(true);
         return onTransport(chip, keep);
     }},
    {"I2C", onI2c,
     [](const std::shared_ptr<navletsim::VirtualChip>& chip, std::shared_ptr<void>& keep) {
         return onI2cAt(0x28, chip, keep); // an empty address
     }},
    {"UART", onUart,
     [](const std::shared_ptr<navletsim::VirtualChip>& chip, std::shared_ptr<void>& keep) {
         chip->setSilent(true); // a serial port with nothing on it
         return onUart(chip, keep);
     }},
};

class Detection : public testing::TestWithParam<Bus> {
protected:
    std::shared_ptr<navletsim::VirtualChip> chip = std::make_shared<navletsim::VirtualChip>();
    std::shared_ptr<void> keep;
    LogSink log;
};

// Before, every unanswered probe escalated into a full reconnection (which
// probes again): minutes of waiting and hundreds of messages. The chip's own
// boot allowance is about a second, so a few seconds is plenty.
constexpr auto kGenerous = 10s;

TEST_P(Detection, NothingAnsweringFailsWithinTheBootAllowanceAndOneMessage) {
    BNO055 device = GetParam().makeElsewhere(chip, keep);
    device.setLogger(log.logger());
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
    BNO055 device = GetParam().make(chip, keep);
    device.setLogger(log.logger());
    const auto start = Clock::now();
    EXPECT_FALSE(device.begin(OpMode::NDOF));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"BNO055 not detected. Found ID: 0x55"});
    EXPECT_EQ(device.getDiagnostics().reconnect_attempts, 0u);
    EXPECT_EQ(chip->resets(), 0);
}

TEST_P(Detection, AChipThatTakesASecondToBootIsFoundBeforeAndAfterTheReset) {
    chip->setBootTime(1000ms);
    chip->brownOut(); // powering up as begin starts
    BNO055 device = GetParam().make(chip, keep);
    device.setLogger(log.logger());
    ASSERT_TRUE(device.begin(OpMode::NDOF)) << testing::PrintToString(log.texts());
    EXPECT_EQ(chip->resets(), 2); // the power-up and begin's own reset
    EXPECT_EQ(chip->mode(), navletsim::Mode::NDOF);
    EXPECT_TRUE(log.texts().empty()) << testing::PrintToString(log.texts());
    EXPECT_EQ(device.getDiagnostics().reconnect_attempts, 0u);
}

INSTANTIATE_TEST_SUITE_P(Buses, Detection, testing::ValuesIn(kBuses),
                         [](const testing::TestParamInfo<Bus>& info) { return std::string(info.param.name); });

} // namespace

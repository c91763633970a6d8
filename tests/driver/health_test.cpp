// SPDX-License-Identifier: MIT
// Identity and health: the decoded read-outs, the unique id's page detour,
// the on-demand self-test through CONFIG and back, and their failures.
#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::OpMode;
using navletlib::SystemError;
using navletlib::SystemStatus;

namespace {

/// A quick chip whose self-test takes 50 ms.
std::shared_ptr<navletsim::VirtualChip> selfTestingChip() {
    // The short boot and self-test times keep the tests fast, while 50 ms is still long enough to
    // show whether runSelfTest waits for the end.
    auto chip = quickChip();
    chip->setSelfTestTime(50ms);
    return chip;
}

}  // namespace

TEST(Health, ReadOutsAreDecoded) {
    SimDevice sim(selfTestingChip());
    const auto info = sim.device.getChipInfo();
    EXPECT_EQ(info.chip_id, 0xA0);
    EXPECT_EQ(info.accel_id, 0xFB);
    EXPECT_EQ(info.mag_id, 0x32);
    EXPECT_EQ(info.gyro_id, 0x0F);
    // The revision is two bytes, the high one at 0x05 and the low one at 0x04. The expected value
    // comes from the chip's own registers, so no particular revision is fixed here.
    EXPECT_EQ(info.sw_revision, sim.chip->peek(0, 0x05) << 8 | sim.chip->peek(0, 0x04));
    EXPECT_EQ(info.bootloader_revision, sim.chip->peek(0, 0x06));
    EXPECT_TRUE(sim.device.getSelfTestResult().allPassed());
    EXPECT_EQ(sim.device.getSystemStatus(), SystemStatus::Idle);

    // A nonzero error code takes precedence over the mode: AMG alone reads as
    // RunningWithoutFusion, but AMG with code 10 reads as SystemError.
    const struct {
        OpMode mode;
        std::uint8_t error;
        SystemStatus status;
        SystemError code;
    } cases[] = {
        {OpMode::NDOF, 0, SystemStatus::FusionRunning, SystemError::NoError},
        {OpMode::AMG, 0, SystemStatus::RunningWithoutFusion, SystemError::NoError},
        {OpMode::AMG, 10, SystemStatus::SystemError, SystemError::SensorConfiguration},
        {OpMode::Config, 3, SystemStatus::SystemError, SystemError::SelfTestFailed},
    };
    for (const auto& c : cases) {
        sim.device.setMode(c.mode);
        // Set on each pass, zero included, so that no row depends on the code left by the row
        // before it.
        sim.chip->setSystemError(c.error);
        EXPECT_EQ(sim.device.getSystemStatus(), c.status) << toString(c.status);
        EXPECT_EQ(sim.device.getSystemErrorNoexcept(), c.code) << toString(c.code);
    }
    // A self-test result with failed parts is decoded part by part.
    sim.chip->setSelfTestFailures(0x0A);
    // The restart makes the chip run its power-on self-test again, which is what turns the planted
    // failures into a stored result. 0x0A is binary 1010, so bits 1 and 3, mag and mcu, fail while
    // accel and gyro pass.
    sim.chip->restart();
    const auto result = sim.device.getSelfTestResultNoexcept();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->accel && result->gyro);
    // One false result for the whole OR proves that mag, mcu and allPassed are all false.
    EXPECT_FALSE(result->mag || result->mcu || result->allPassed());
}

TEST(Health, NamesOfStatusAndError) {
    EXPECT_EQ(toString(SystemStatus::ExecutingSelfTest), "executing self-test");
    EXPECT_EQ(toString(SystemStatus::RunningWithoutFusion), "running without fusion");
    // Seven lies past the named states; the cast checks that a raw value without a name still
    // gives a text.
    EXPECT_EQ(toString(static_cast<SystemStatus>(7)), "unknown");
    EXPECT_EQ(toString(SystemError::NoError), "no error");
    EXPECT_EQ(toString(SystemError::LowPowerModeNotAvailable),
              "low power mode not available for the selected operating mode");
    EXPECT_EQ(toString(static_cast<SystemError>(11)), "unknown");
}

TEST(Health, UniqueIdIsReadOnPageOneAndPageZeroRestored) {
    SimDevice sim(selfTestingChip());
    sim.chip->setUniqueIdSeed(7);
    const auto want = sim.chip->uniqueId();
    navletlib::UniqueId got{};
    // The trailing 1 in the second row is the page in force when that write arrived: page 0 is
    // selected while page 1 is still active. The id read itself is not a row, so the comparison
    // with the chip's id is what proves it.
    expectSequence(*sim.chip, [&] { got = sim.device.getUniqueId(); },
                   {W{PAGE, {1}, 5ms}, W{PAGE, {0}, 5ms, 1}});
    EXPECT_EQ(got, want);
    EXPECT_EQ(sim.chip->page(), 0);
}

TEST(Health, SelfTestRunsInConfigKeepsTheClockAndRestoresTheMode) {
    SimDevice sim(selfTestingChip());
    sim.device.setMode(OpMode::IMUPlus);
    sim.device.setExtCrystalUse(true);
    sim.chip->setSelfTestFailures(0x04);  // the gyroscope
    navletlib::SelfTestResult result;
    const auto start = Clock::now();
    // 0x81 combines the self-test bit with bit 7, the external clock selection. Writing 0x01 alone
    // would start the test but drop the crystal chosen above. The 50 ms is the chip's self-test
    // time, which must pass before the mode is written back.
    expectSequence(*sim.chip, [&] { result = sim.device.runSelfTest(); },
                   {W{OPR, {0x00}, 19ms}, W{TRIG, {0x81}, 50ms}, W{OPR, {0x08}, 7ms}});
    EXPECT_GE(Clock::now() - start, 50ms + 19ms + 7ms);
    EXPECT_TRUE(result.accel && result.mag && result.mcu);
    EXPECT_FALSE(result.gyro);
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::IMUPlus);
    // A failed gyroscope is reported in the result and does not turn the system status into an
    // error.
    EXPECT_EQ(sim.device.getSystemStatus(), SystemStatus::FusionRunning);
    // The stored result is the new one.
    EXPECT_FALSE(sim.device.getSelfTestResult().gyro);
}

TEST(Health, FailuresGiveEmptyOptionalsOrIMUError) {
    SimDevice sim(selfTestingChip());
    // A hundred refusals are far more than the three that make a read escalate to a reconnection,
    // so the fault is still active for the second, throwing call. What is left of it is removed by
    // clearFaults.
    sim.chip->injectFault(refusal(navletsim::Match::Reads, 100, chipreg::CHIP_ID));
    EXPECT_FALSE(sim.device.getChipInfoNoexcept());
    try {
        sim.device.getChipInfo();
        ADD_FAILURE() << "no IMUError";
    } catch (const navletlib::IMUError& e) {
        EXPECT_STREQ(e.what(), "Failed to read chip identity");
    }
    sim.chip->clearFaults();

    sim.chip->injectFault(refusal(navletsim::Match::Reads, 100, chipreg::P1_UNIQUE_ID));
    EXPECT_FALSE(sim.device.getUniqueIdNoexcept());
    EXPECT_EQ(sim.chip->page(), 0) << "page 0 restored after a failed read";
    sim.chip->clearFaults();

    // Page 1 never selected: page 0's registers at the same addresses are not
    // taken for the id.
    sim.chip->injectFault(refusal(navletsim::Match::Writes, 100, PAGE));
    // The previous step did read the id register, and those entries would make the loop below
    // fail.
    sim.chip->clearLog();
    EXPECT_FALSE(sim.device.getUniqueIdNoexcept());
    sim.chip->clearFaults();
    for (const auto& e : sim.chip->log()) {
        EXPECT_FALSE(e.dir == navletsim::Direction::Read && e.reg == chipreg::P1_UNIQUE_ID)
            << "read without page 1";
    }

    // A self-test that does not end within the window fails; the mode is restored.
    sim.device.setMode(OpMode::NDOF);
    // Three seconds is longer than runSelfTest waits, so the call gives up while the chip is still
    // busy.
    sim.chip->setSelfTestTime(3s);
    EXPECT_THROW(sim.device.runSelfTest(), navletlib::IMUError);
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
}

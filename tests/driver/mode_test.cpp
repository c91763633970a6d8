// SPDX-License-Identifier: MIT
// Mode switches, the configuration detour through CONFIG, suspend and wake,
// and getMode(), against one virtual chip initialised once for the program.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::AxisMapConfig;
using navletlib::AxisMapSign;
using navletlib::BNO055;
using navletlib::OpMode;

namespace {

// Tests here share one simulated device, so each inherits the mode, axis settings and counters the
// previous one left. That is why the tests choose their mode first and compare failure counters as
// differences.
class ModeTest : public SharedDevice<ModeTest, OpMode::NDOF> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which would
        // otherwise dereference the null pointer.
        ASSERT_NE(sim_, nullptr);
        sim_->chip->clearFaults();
        // Later assertions expect exact message counts, so records from an earlier test must not
        // remain.
        sim_->log.clear();
    }
};

// One row of the table: the starting mode, the call under test, the exact writes it must cause,
// and the register value expected both straight afterwards and after a reconnection.
struct ConfigCase {
    const char* name;
    OpMode startIn;
    std::function<void(BNO055&)> action;
    std::vector<W> writes;
    std::uint8_t reg;    // configuration register that must have taken
    std::uint8_t value;  // its value on the chip afterwards
    OpMode after;        // the mode the device is in afterwards
};

/// Each configuration operation on the device begun once for the program.
/// What it recorded shows in what a reconnection, which resets the chip,
/// writes back.
class ConfigOperation : public ModeTest, public testing::WithParamInterface<ConfigCase> {};

// Checks three things for a row in turn: the writes sent, the state the chip ends in, and what the
// driver remembered. The last is only visible once the chip has been reset.
TEST_P(ConfigOperation, WritesItsSequenceAndTheConfigurationTakesAndIsRecorded) {
    const ConfigCase& c = GetParam();
    // Done outside the recorded section, so the writes that reach the starting mode do not count
    // towards the expected sequence.
    sim_->device.setMode(c.startIn);
    expectSequence(
        *sim_->chip, [&] { c.action(sim_->device); }, c.writes);
    EXPECT_EQ(sim_->chip->peek(0, c.reg), c.value);
    EXPECT_EQ(sim_->chip->peek(0, OPR), static_cast<std::uint8_t>(c.after));
    // The register and the chip's own idea of its mode must agree; a matching register alone would
    // not show that the switch took effect.
    EXPECT_EQ(static_cast<std::uint8_t>(sim_->chip->mode()), sim_->chip->peek(0, OPR));

    // The reset discards what the operation wrote, so the values checked next have to come from
    // the driver's record.
    forceReconnection(*sim_);
    EXPECT_EQ(sim_->chip->peek(0, c.reg), c.value) << "written back by the reconnection";
    EXPECT_EQ(sim_->chip->peek(0, OPR), static_cast<std::uint8_t>(c.after));
}

// The axis and crystal rows show the detour: enter CONFIG, write the setting, return to the
// starting mode, for example 0x00, then 0x21, then 0x0C. RemapP1InConfig expects both mode writes
// even though the device already is in CONFIG, so the detour is not shortened there. The crystal
// rows also select page 0 before SYS_TRIGGER. In the two setMode rows the checked register is OPR
// itself.
INSTANTIATE_TEST_SUITE_P(
    Operations, ConfigOperation,
    testing::Values(
        ConfigCase{"SetModeNdof",
                   OpMode::Config,
                   [](BNO055& d) { d.setMode(OpMode::NDOF); },
                   {{OPR, {0x0C}, 7ms}},
                   OPR,
                   0x0C,
                   OpMode::NDOF},
        ConfigCase{"SetModeConfig",
                   OpMode::NDOF,
                   [](BNO055& d) { d.setMode(OpMode::Config); },
                   {{OPR, {0x00}, 19ms}},
                   OPR,
                   0x00,
                   OpMode::Config},
        ConfigCase{"RemapP0InNdof",
                   OpMode::NDOF,
                   [](BNO055& d) { d.setAxisRemap(AxisMapConfig::P0); },
                   {{OPR, {0x00}, 19ms}, {chipreg::AXIS_MAP_CONFIG, {0x21}}, {OPR, {0x0C}, 7ms}},
                   chipreg::AXIS_MAP_CONFIG,
                   0x21,
                   OpMode::NDOF},
        ConfigCase{"SignP7InNdof",
                   OpMode::NDOF,
                   [](BNO055& d) { d.setAxisSign(AxisMapSign::P7); },
                   {{OPR, {0x00}, 19ms}, {chipreg::AXIS_MAP_SIGN, {0x05}}, {OPR, {0x0C}, 7ms}},
                   chipreg::AXIS_MAP_SIGN,
                   0x05,
                   OpMode::NDOF},
        ConfigCase{"ExternalCrystalInImuPlus",
                   OpMode::IMUPlus,
                   [](BNO055& d) { d.setExtCrystalUse(true); },
                   {{OPR, {0x00}, 19ms},
                    {chipreg::PAGE_ID, {0x00}},
                    {chipreg::SYS_TRIGGER, {0x80}},
                    {OPR, {0x08}, 7ms}},
                   chipreg::SYS_TRIGGER,
                   0x80,
                   OpMode::IMUPlus},
        ConfigCase{"InternalOscillatorInImuPlus",
                   OpMode::IMUPlus,
                   [](BNO055& d) { d.setExtCrystalUse(false); },
                   {{OPR, {0x00}, 19ms},
                    {chipreg::PAGE_ID, {0x00}},
                    {chipreg::SYS_TRIGGER, {0x00}},
                    {OPR, {0x08}, 7ms}},
                   chipreg::SYS_TRIGGER,
                   0x00,
                   OpMode::IMUPlus},
        ConfigCase{"RemapP1InConfig",
                   OpMode::Config,
                   [](BNO055& d) { d.setAxisRemap(AxisMapConfig::P1); },
                   {{OPR, {0x00}, 19ms}, {chipreg::AXIS_MAP_CONFIG, {0x24}}, {OPR, {0x00}, 19ms}},
                   chipreg::AXIS_MAP_CONFIG,
                   0x24,
                   OpMode::Config}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// Suspending goes through CONFIG, and that becomes the mode to wake into: the earlier NDOF is not
// restored until the caller asks for it again.
TEST_F(ModeTest, SuspendForgetsTheModeAndWakesIntoConfig) {
    auto& chip = *sim_->chip;
    sim_->device.setMode(OpMode::NDOF);
    expectSequence(chip, [] { sim_->device.enterSuspendMode(); },
                   {{OPR, {0x00}, 44ms}, {chipreg::PWR_MODE, {0x02}, 10ms}});

    // Waking reverses the order, power first and mode second. The mode write carries 39 ms, 20 ms
    // more than the 19 ms an ordinary switch to CONFIG has in the table above.
    expectSequence(chip, [] { sim_->device.enterNormalMode(); },
                   {{chipreg::PWR_MODE, {0x00}, 10ms}, {OPR, {0x00}, 39ms}});
    EXPECT_EQ(sim_->device.getMode(), OpMode::Config);

    sim_->device.setMode(OpMode::NDOF);
    EXPECT_EQ(chip.mode(), navletsim::Mode::NDOF);
}

// Differs from the previous test by one setMode call during suspend, which changes the last
// wake-up write from 0x00 to 0x0C.
TEST_F(ModeTest, AModeChosenWhileSuspendedIsTheOneWokenInto) {
    auto& chip = *sim_->chip;
    sim_->device.setMode(OpMode::NDOF);
    sim_->device.enterSuspendMode();
    // Not redundant, although NDOF was also the mode before: suspending replaced it with CONFIG as
    // the mode to wake into.
    sim_->device.setMode(OpMode::NDOF);
    expectSequence(chip, [] { sim_->device.enterNormalMode(); },
                   {{chipreg::PWR_MODE, {0x00}, 10ms}, {OPR, {0x0C}, 27ms}});
    EXPECT_EQ(sim_->device.getMode(), OpMode::NDOF);
    EXPECT_EQ(chip.peek(0, chipreg::PWR_MODE), 0x00);
}

TEST_F(ModeTest, GetModeReportsTheChipNotTheRecord) {
    sim_->device.setMode(OpMode::NDOF);
    const auto amg = static_cast<std::uint8_t>(OpMode::AMG);
    // Writing straight to the simulated chip bypasses the driver, so its record still says NDOF
    // while the chip runs in AMG.
    ASSERT_TRUE(
        sim_->chip->write(navletsim::Bus::Transport, OPR, &amg, 1).ok());  // behind its back
    EXPECT_EQ(sim_->device.getMode(), OpMode::AMG);
    // A reconnection restores the recorded mode: still NDOF, untouched by getMode.
    sim_->chip->injectFault(refusal(navletsim::Match::Reads, 3, OPR));
    // The three refusals use up the ordinary tries; the reconnection then puts NDOF back, and the
    // read after it finds that instead of AMG.
    EXPECT_EQ(sim_->device.getMode(), OpMode::NDOF);
    EXPECT_EQ(sim_->device.getDiagnostics().reconnect_attempts, 1u);
}

TEST_F(ModeTest, GetModeThrowsWhenTheReadFailsForGood) {
    sim_->device.setMode(OpMode::NDOF);
    // Enough refusals for the three tries and the one after the reconnection.
    sim_->chip->injectFault(refusal(navletsim::Match::Reads, 4, OPR));
    // Caught by hand because EXPECT_THROW checks the exception's type but not its message.
    try {
        (void)sim_->device.getMode();
        FAIL() << "no exception";
    } catch (const navletlib::IMUError& e) {
        EXPECT_STREQ(e.what(), "Failed to get OPR_MODE");
    }
    // Four refused attempts produce a single message, logged when the read is given up.
    EXPECT_EQ(sim_->log.count("I2C/UART read failed permanently"), 1);
}

TEST_F(ModeTest, APlacementLostOnAFailingBusIsWrittenByTheNextReconnection) {
    sim_->device.setMode(OpMode::NDOF);
    sim_->device.setAxisRemap(AxisMapConfig::P1);
    // The counters keep growing on the shared device, so only the difference from here belongs to
    // this test.
    const auto before = sim_->device.getDiagnostics();

    // Every write is refused for a while; the operation still returns.
    sim_->chip->failFor(3s, refusal(navletsim::Match::Writes, 1));
    // The chip misses the new placement but the driver still records it. P1 was set first so that
    // the lost P0 can be told apart from what the chip holds.
    sim_->device.setAxisRemap(AxisMapConfig::P0);
    sim_->chip->clearFaults();
    EXPECT_EQ(sim_->chip->peek(0, chipreg::AXIS_MAP_CONFIG), 0x24);
    // Three writes, each four failed attempts.
    EXPECT_EQ(sim_->device.getDiagnostics().write_failures - before.write_failures, 12u);
    // One message per abandoned write: entering CONFIG, the placement, and the return to NDOF.
    EXPECT_EQ(sim_->log.count("I2C/UART write failed permanently"), 3);

    forceReconnection(*sim_);
    EXPECT_EQ(sim_->chip->peek(0, chipreg::AXIS_MAP_CONFIG), 0x21);
    // The failed detour must not have left CONFIG in the record as the mode to restore.
    EXPECT_EQ(sim_->device.getMode(), OpMode::NDOF);
}

// Two threads run 16 detours each on one device, one changing signs and the other the axis map.
// They write different registers, so the mode is what they contend for.
TEST_F(ModeTest, DetoursFromSeveralThreadsNeverLeaveTheChipInConfig) {
    SimDevice& sim = *sim_;
    sim.device.setMode(OpMode::NDOF);
    // Each detour remembers the mode it found and returns to it; two that
    // overlap would have the second return to Config.
    const auto detours = [&](bool signs) {
        for (int i = 0; i < 16; ++i) {
            if (signs) {
                // The last pass has i = 15, which is odd, so both loops finish on P0 and the final
                // register values do not depend on how the threads interleave.
                sim.device.setAxisSign(i % 2 ? AxisMapSign::P0 : AxisMapSign::P1);
            } else {
                sim.device.setAxisRemap(i % 2 ? AxisMapConfig::P0 : AxisMapConfig::P1);
            }
        }
    };
    std::thread other(detours, true);
    detours(false);
    // Both loops must have ended before the chip is inspected, since a detour in progress
    // legitimately shows CONFIG.
    other.join();
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
    EXPECT_EQ(sim.chip->peek(0, chipreg::AXIS_MAP_CONFIG),
              static_cast<std::uint8_t>(AxisMapConfig::P0));
    EXPECT_EQ(sim.chip->peek(0, chipreg::AXIS_MAP_SIGN),
              static_cast<std::uint8_t>(AxisMapSign::P0));
}

}  // namespace

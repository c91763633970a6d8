// SPDX-License-Identifier: MIT
// begin() and reset(): the write sequence into each kind of mode, detection
// of a wrong or vanished chip, and a bus that does not exist.
#include <gtest/gtest.h>

#include "cases.hpp"
#include "driver_fixture.hpp"
#include "private_record.hpp"

using namespace drivertest;
using navletlib::AxisMapConfig;
using navletlib::BNO055;
using navletlib::OpMode;

namespace {

/// Everything begin() writes up to the end of the base configuration, for a
/// device whose record holds the power-on values (placement P1, internal
/// oscillator, no offsets). The wait after the reset covers the reset time
/// and the settling after boot.
std::vector<W> baseSequence() {
    // The first row enters CONFIG before the reset, and the rest rebuild the registers the reset
    // has cleared. TRIG appears twice: 0x20 starts the reset, and the later 0x00 selects the
    // internal oscillator. 0x24 with sign 0x00 is placement P1.
    return {
        {OPR, {0x00}, 19ms},   {TRIG, {0x20}, 650ms}, {PWR, {0x00}, 10ms}, {PAGE, {0x00}, 0ms},
        {UNITS, {0x00}, 10ms}, {TRIG, {0x00}, 10ms},  {MAP, {0x24}, 10ms}, {SIGN, {0x00}, 10ms},
    };
}

struct BeginCase {
    const char* name;
    OpMode mode;
    std::vector<W> tail;  // after the base configuration
};

class BeginSequence : public testing::TestWithParam<BeginCase> {};

TEST_P(BeginSequence, WritesTheBaseConfigurationThenTheMode) {
    const BeginCase& c = GetParam();
    SimDevice sim;
    std::vector<W> want = baseSequence();
    // The tail follows the base rows directly, so the 10 ms wait of the last base row, SIGN, is
    // measured up to the first write of the tail.
    want.insert(want.end(), c.tail.begin(), c.tail.end());

    sim.chip->clearLog();
    ASSERT_TRUE(sim.device.begin(c.mode));
    // The current time closes the last row: its wait, such as 27 ms after entering NDOF, must have
    // passed before begin returned.
    expectWrites(*sim.chip, want, Clock::now());

    EXPECT_EQ(sim.chip->resets(), 1);
    EXPECT_EQ(sim.device.getMode(), c.mode);
    EXPECT_EQ(sim.chip->peek(0, UNITS), 0x00);  // the chip powers up with 0x80
    EXPECT_EQ(sim.log.count("AMG mode: overclocking sub-sensors to maximum physical ODR."),
              c.mode == OpMode::AMG ? 1 : 0);
    // The sensor configuration registers are on page 1, so their values are looked up there. The
    // final check makes sure that page 0 is selected again, since later register access relies on
    // it.
    if (c.mode == OpMode::AMG) {
        EXPECT_EQ(sim.chip->peek(1, chipreg::P1_ACC_CONFIG), 0x1D);
        EXPECT_EQ(sim.chip->peek(1, chipreg::P1_GYR_CONFIG_0), 0x00);
        EXPECT_EQ(sim.chip->peek(1, chipreg::P1_GYR_CONFIG_1), 0x00);
        EXPECT_EQ(sim.chip->page(), 0);
    }
    // The counters are unsigned, so a sum of zero means that no read, write or reconnection went
    // wrong on the way.
    const auto d = sim.device.getDiagnostics();
    EXPECT_EQ(d.read_failures + d.write_failures + d.reconnect_attempts, 0u);
}

// Rows ending in 1 are written while page 1 is selected, including the one that goes back to page
// 0. That return has to come before the OPR write, because the operating mode register is on page
// 0. The Config case still expects a final 0x00, although the base sequence has already put the
// chip in CONFIG.
INSTANTIATE_TEST_SUITE_P(Modes, BeginSequence,
                         testing::Values(BeginCase{"NDOF", OpMode::NDOF, {{OPR, {0x0C}, 27ms}}},
                                         BeginCase{"Config", OpMode::Config, {{OPR, {0x00}, 39ms}}},
                                         BeginCase{"AMG",
                                                   OpMode::AMG,
                                                   {{PAGE, {0x01}, 5ms},
                                                    {chipreg::P1_ACC_CONFIG, {0x1D}, 5ms, 1},
                                                    {chipreg::P1_GYR_CONFIG_0, {0x00}, 5ms, 1},
                                                    {chipreg::P1_GYR_CONFIG_1, {0x00}, 5ms, 1},
                                                    {PAGE, {0x00}, 10ms, 1},
                                                    {OPR, {0x07}, 27ms}}}),
                         support::CaseName{});

TEST(Begin, ResetWritesTheRecordedConfigurationAsAReconnectionWould) {
    SimDevice sim;
    ASSERT_TRUE(sim.device.begin(OpMode::NDOF));
    // The mode, axis placement, clock and offsets all differ from what begin(NDOF) left behind. A
    // reset that restored defaults instead of the recorded values would be caught by the checks on
    // the chip's state.
    sim.device.setMode(OpMode::AccOnly);
    sim.device.setAxisRemap(AxisMapConfig::P0);
    sim.device.setAxisSign(navletlib::AxisMapSign::P0);
    sim.device.setExtCrystalUse(true);
    BNO055::OffsetBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Gives 0x30, 0x31 and so on, so that each offset byte is distinct and a misplaced one is
        // noticed.
        block[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    sim.device.setSensorOffsets(block);

    // What the chip holds after begin must be what a reconnection restores,
    // so that a later bus glitch changes nothing the application sees.
    const auto chipState = [&] {
        // The layout is fixed: map, sign, clock bit and mode at indexes 0 to 3, then the offset
        // bytes from index 4. The trigger register is masked with 0x80 so that only the clock
        // selection is compared.
        std::vector<std::uint8_t> state{sim.chip->peek(0, MAP), sim.chip->peek(0, SIGN),
                                        static_cast<std::uint8_t>(sim.chip->peek(0, TRIG) & 0x80),
                                        static_cast<std::uint8_t>(sim.chip->mode())};
        for (std::size_t i = 0; i < chipreg::OFFSETS_LEN; ++i) {
            state.push_back(sim.chip->peek(0, static_cast<std::uint8_t>(chipreg::OFFSETS + i)));
        }
        return state;
    };
    // Without this, messages from the setup could stand in front of the reset message expected
    // first.
    sim.log.clear();
    ASSERT_TRUE(sim.device.reset());
    EXPECT_EQ(sim.log.texts().front(), "Performing hardware reset...");
    // One reset comes from begin and one from reset itself.
    EXPECT_EQ(sim.chip->resets(), 2);
    EXPECT_EQ(sim.device.getMode(), OpMode::AccOnly);
    // Taken before the forced reconnection, so that it can serve as the reference for the
    // comparison at the end.
    const auto afterReset = chipState();
    EXPECT_EQ(afterReset[0], 0x21);
    EXPECT_EQ(afterReset[1], 0x04);
    EXPECT_EQ(afterReset[2], 0x80);
    // Skipping the four leading entries leaves the offset bytes alone.
    EXPECT_EQ(std::vector<std::uint8_t>(afterReset.begin() + 4, afterReset.end()),
              std::vector<std::uint8_t>(block.begin(), block.end()));

    forceReconnection(sim);
    // The whole vector is compared, so the reconnection must also reproduce the mode and not just
    // the configuration registers.
    EXPECT_EQ(chipState(), afterReset);
}

TEST(Begin, AnotherChipIsReportedWithItsIdentityAndNotReset) {
    SimDevice sim;
    sim.chip->setChipId(0x55);
    const auto start = Clock::now();
    EXPECT_FALSE(sim.device.begin(OpMode::NDOF));
    // 100 detection attempts, 10 ms apart.
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_EQ(sim.log.texts(), std::vector<std::string>{"BNO055 not detected. Found ID: 0x55"});
    EXPECT_EQ(sim.log.entries().front().level, navletlib::LogLevel::Error);
    // The identity is checked before anything is written, so a foreign chip at this address keeps
    // its state.
    EXPECT_TRUE(sim.chip->writes().empty());
    EXPECT_EQ(sim.chip->resets(), 0);
    EXPECT_EQ(sim.device.getDiagnostics().reconnect_attempts, 0u);
}

/// Forwards to the virtual chip; once the chip has been told to reset, its
/// identity reads answer 0x00 for good: the BNO055 never comes back.
class NeverBackTransport final : public navletlib::Transport {
public:
    // Members are initialised in declaration order: inner_ takes a copy of the pointer before
    // chip_ moves from it. Declaring chip_ first would hand inner_ an empty pointer.
    explicit NeverBackTransport(std::shared_ptr<navletsim::VirtualChip> chip)
        : inner_(chip), chip_(std::move(chip)) {}
    bool open() override { return inner_.open(); }
    void close() override { inner_.close(); }
    bool write8(std::uint8_t reg, std::uint8_t value) override {
        // The match is on the exact reset command, so detection before the reset still sees the
        // real identity. The id is changed before the command is forwarded, which leaves no moment
        // after the reset in which the old id could be read.
        if (reg == TRIG && value == 0x20) {
            chip_->setChipId(0x00);
        }
        return inner_.write8(reg, value);
    }
    bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) override {
        return inner_.writeLen(reg, data, len);
    }
    bool read8(std::uint8_t reg, std::uint8_t& value) override { return inner_.read8(reg, value); }
    bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) override {
        return inner_.readLen(reg, data, len);
    }

private:
    navletsim::SimTransport inner_;
    std::shared_ptr<navletsim::VirtualChip> chip_;
};

TEST(Begin, AChipThatDoesNotComeBackAfterTheResetFails) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    LogSink log;
    // The device owns the transport, while the test keeps its own share of the chip to inspect it
    // afterwards.
    BNO055 device(std::make_unique<NeverBackTransport>(chip));
    device.setLogger(log.logger());
    EXPECT_FALSE(device.begin(OpMode::NDOF));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"BNO055 did not respond after software reset"});
    // The missing answer must not lead to a second reset.
    EXPECT_EQ(chip->resets(), 1);
    // Nothing after the reset: the base configuration is not written.
    const auto writes = chip->writes();
    // back() on an empty list is undefined, so the test stops here if nothing was written.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(describe(writes.back().page, writes.back().reg, writes.back().bytes),
              describe(0, TRIG, {0x20}));
    // The requested NDOF must not end up in the record when begin fails; otherwise a later
    // reconnection would enter a mode that was never reached.
    EXPECT_EQ(support::record(device).currentMode, OpMode::Config);
}

// A plain function pointer is enough because the lambdas below capture nothing. The device is
// built inside the test, not while the parameter list is set up.
struct MissingBus {
    const char* name;
    BNO055 (*make)();
    const char* message;
};

class MissingBusBegin : public ::testing::TestWithParam<MissingBus> {};

TEST_P(MissingBusBegin, FailsAtOnceWithOnlyTheOpeningMessage) {
    const MissingBus& c = GetParam();
    BNO055 device = c.make();
    LogSink log;
    device.setLogger(log.logger());
    EXPECT_FALSE(device.begin(OpMode::NDOF));
    // The opening's own message, then the system's reason for it.
    const auto texts = log.texts();
    // Both entries are indexed below, so a wrong count has to end the test first.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.message);
    // Just the system's reason is matched, which leaves the wording in front of it free.
    EXPECT_NE(texts[1].find(": No such file or directory (ENOENT)"), std::string::npos) << texts[1];
    const auto d = device.getDiagnostics();
    // Zero failed reads shows that begin stopped at the failed opening and did not go on to probe
    // for the chip.
    EXPECT_EQ(d.read_failures, 0u);
    EXPECT_EQ(d.reconnect_attempts, 0u);
}

// Both paths name devices that should not exist, so opening fails with ENOENT and the test needs
// no hardware.
INSTANTIATE_TEST_SUITE_P(
    Begin, MissingBusBegin,
    ::testing::Values(MissingBus{"I2c", [] { return BNO055(0x28, "/dev/i2c-navlet-missing"); },
                                 "Failed to open I2C device: /dev/i2c-navlet-missing"},
                      MissingBus{"Uart",
                                 [] {
                                     BNO055::UARTConfig config;
                                     config.device = "/dev/ttyNAVLETMISSING";
                                     return BNO055(config);
                                 },
                                 "Failed to open UART port: /dev/ttyNAVLETMISSING"}),
    support::CaseName{});

}  // namespace

// SPDX-License-Identifier: MIT
// Calibration status and the offset block: decoding, the CONFIG detour
// around each transfer, one transaction per block, and the copy kept for
// reconnection.
#include <cstdio>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::OpMode;

namespace {

using support::chipOffsets;

// Fills the block with 0x31, 0x32 and so on; for the 22 bytes that the tests below see on the bus,
// the last one is 0x46. No two bytes are equal and none is zero, so a swapped, shifted or missing
// byte shows up in a comparison.
BNO055::OffsetBlock counting() {
    BNO055::OffsetBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(0x31 + i);
    }
    return block;
}

Bytes bytesOf(const BNO055::OffsetBlock& block) {
    return Bytes(block.begin(), block.end());
}

/// Reads of the offset registers in the chip's log since it was cleared.
std::vector<std::size_t> offsetReads(const navletsim::VirtualChip& chip) {
    std::vector<std::size_t> lengths;
    for (const auto& e : chip.log()) {
        // The match is on the start register, so a block fetched in pieces would leave several
        // entries, the later ones starting above OFFSETS. The page is not looked at.
        if (e.dir == navletsim::Direction::Read && e.reg >= OFFSETS) {
            lengths.push_back(e.length);
        }
    }
    return lengths;
}

struct StatusCase {
    std::uint8_t stat;
    navletlib::CalibrationStatus want;
    bool full;
};

class CalibrationStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CalibrationStatus, DecodesTheFourLevels) {
    const StatusCase& c = GetParam();
    SimDevice sim;
    sim.chip->setOutputOverride(chipreg::CALIB_STAT, {c.stat});
    const auto s = sim.device.getCalibrationStatus();
    EXPECT_EQ(s.sys, c.want.sys);
    EXPECT_EQ(s.gyro, c.want.gyro);
    EXPECT_EQ(s.accel, c.want.accel);
    EXPECT_EQ(s.mag, c.want.mag);
    EXPECT_EQ(s.isFullyCalibrated(), c.full);
}

// The register packs two bits per level, sys on top, then gyro, accel and mag: 0xE4 is 11 10 01 00
// and decodes to 3, 2, 1, 0. In 0x3F the three sensors are at 3 but sys is 0, which must not count
// as fully calibrated.
INSTANTIATE_TEST_SUITE_P(Stat, CalibrationStatus,
                         ::testing::Values(StatusCase{0xE4, {3, 2, 1, 0}, false},
                                           StatusCase{0xFF, {3, 3, 3, 3}, true},
                                           StatusCase{0x3F, {0, 3, 3, 3}, false}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             char name[8];
                             std::snprintf(name, sizeof name, "0x%02X", info.param.stat);
                             return std::string(name);
                         });

TEST(Calibration, StatusThrowsWhenTheReadFailsForGood) {
    SimDevice sim;
    sim.probe->present = false;
    try {
        (void)sim.device.getCalibrationStatus();
        FAIL() << "no exception";
    } catch (const navletlib::IMUError& e) {
        EXPECT_STREQ(e.what(), "Failed to get calibration status");
    }
}

// The values make byte order and sign visible: -2 is 0xFFFE and lands as FE FF at bytes 0 and 1,
// 0x1234 as 34 12 at 14 and 15, and 800, which is 0x0320, as 20 03 at 20 and 21. Reading the
// record back checks the opposite conversion.
TEST(Calibration, OffsetsRecordMapsToLittleEndianBlockBytes) {
    SimDevice sim;
    navletlib::Offsets o;
    o.accel_offset_x = -2;
    o.gyro_offset_y = 0x1234;
    o.mag_radius = 800;
    sim.device.setSensorOffsets(o);
    const Bytes onChip = chipOffsets(*sim.chip);
    EXPECT_EQ(onChip[0], 0xFE);
    EXPECT_EQ(onChip[1], 0xFF);
    EXPECT_EQ(onChip[14], 0x34);
    EXPECT_EQ(onChip[15], 0x12);
    EXPECT_EQ(onChip[20], 0x20);
    EXPECT_EQ(onChip[21], 0x03);

    navletlib::Offsets back;
    back.mag_offset_z = 99;  // overwritten by a successful read
    ASSERT_TRUE(sim.device.getSensorOffsets(back));
    EXPECT_EQ(back.accel_offset_x, -2);
    EXPECT_EQ(back.gyro_offset_y, 0x1234);
    EXPECT_EQ(back.mag_radius, 800);
    EXPECT_EQ(back.mag_offset_z, 0);
}

// The code is the byte that must reach OPR when the mode is put back, and back is the least time
// that must pass after that write before the call returns.
struct DetourCase {
    const char* name;
    OpMode mode;
    std::uint8_t code;
    std::chrono::milliseconds back;
};

class OffsetDetour : public testing::TestWithParam<DetourCase> {};

TEST_P(OffsetDetour, ReadAndWriteMoveTheWholeBlockInsideConfig) {
    const DetourCase& c = GetParam();
    SimDevice sim;
    sim.device.setMode(c.mode);
    const auto block = counting();

    // The offset row names no wait, so its minimum is zero. The 44 ms belong to the switch into
    // CONFIG and must have passed before the block is sent.
    expectSequence(*sim.chip, [&] { sim.device.setSensorOffsets(block); },
                   {{OPR, {0x00}, 44ms}, {OFFSETS, bytesOf(block)}, {OPR, {c.code}, c.back}});
    EXPECT_EQ(chipOffsets(*sim.chip), bytesOf(block));

    BNO055::OffsetBlock read{};
    // The expected rows cover writes, so a read leaves just the two mode changes here. A failing
    // ASSERT_TRUE ends the lambda, not the test, and the sequence is still compared.
    expectSequence(*sim.chip, [&] { ASSERT_TRUE(sim.device.getSensorOffsets(read)); },
                   {{OPR, {0x00}, 44ms}, {OPR, {c.code}, c.back}});
    // expectSequence emptied the log before the read, so this counts the transfers of that one
    // call.
    EXPECT_EQ(offsetReads(*sim.chip), std::vector<std::size_t>{22})
        << "one transaction for the block";
    EXPECT_EQ(read, block);
    EXPECT_EQ(sim.device.getMode(), c.mode);
    // The detours leave the recorded mode alone: a reconnection enters it.
    forceReconnection(sim);
    EXPECT_EQ(sim.device.getMode(), c.mode);
}

// In the Config case the chip is already in CONFIG, yet 0x00 is expected both before and after the
// block: the detour is not skipped.
INSTANTIATE_TEST_SUITE_P(Modes, OffsetDetour,
                         testing::Values(DetourCase{"NDOF", OpMode::NDOF, 0x0C, 7ms},
                                         DetourCase{"Config", OpMode::Config, 0x00, 19ms}),
                         support::CaseName{});

TEST(Calibration, AFailedBlockReadReportsFalseAndStillRestoresTheMode) {
    SimDevice sim;
    sim.device.setMode(OpMode::NDOF);
    // The refusal is aimed at reads of the offset block, so the mode writes around it still get
    // through. It is set for ten seconds so that repeated tries cannot outlast it.
    sim.chip->failFor(10s, refusal(navletsim::Match::Reads, 1, OFFSETS));
    navletlib::Offsets o;
    o.mag_radius = 123;
    EXPECT_FALSE(sim.device.getSensorOffsets(o));
    EXPECT_EQ(o.mag_radius, 123) << "the record is left untouched";
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
    // Nothing was remembered: a reconnection writes no offset block and
    // enters the mode the device was in.
    sim.chip->clearFaults();
    // With the earlier traffic gone, the loop below sees just what the reconnection writes.
    sim.chip->clearLog();
    forceReconnection(sim);
    for (const auto& w : sim.chip->writes()) {
        EXPECT_NE(w.reg, OFFSETS) << "an offset block was written back";
    }
    EXPECT_EQ(sim.chip->mode(), navletsim::Mode::NDOF);
}

TEST(Calibration, ABlockLostOnAFailingBusIsWrittenByTheNextReconnection) {
    SimDevice sim;
    sim.device.setMode(OpMode::NDOF);
    const auto block = counting();
    // The mode was set first, so the refused offset write is the sole source of the failures
    // counted below.
    sim.chip->failFor(10s, refusal(navletsim::Match::Writes, 1, OFFSETS));
    sim.device.setSensorOffsets(block);  // returns normally
    sim.chip->clearFaults();

    // Three tries, and the one after the reconnection (which itself stopped
    // at the refused block).
    EXPECT_EQ(sim.device.getDiagnostics().write_failures, 4u);
    EXPECT_EQ(sim.log.count("I2C/UART writeLen failed permanently"), 1);

    // The chip accepts writes again, and the test does not call setSensorOffsets a second time.
    // The block can therefore reach the chip only from the copy the device kept, although its own
    // transfer had failed.
    forceReconnection(sim);
    EXPECT_EQ(chipOffsets(*sim.chip), bytesOf(block));
    EXPECT_EQ(sim.device.getMode(), OpMode::NDOF);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The sensors' own settings on page 1: every value written and read back,
// the register bytes they become, their restoration by a reconnection and by
// begin, the fusion modes' own values, AMG's start-up values, and refusals.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>

#include "cases.hpp"
#include "driver_fixture.hpp"

using namespace drivertest;
using namespace navletlib;

namespace {

// These addresses hold on page 1. On page 0 the same numbers belong to the measured outputs, which
// start at 0x08, so a page left at 1 would make later readouts return settings.
constexpr std::uint8_t ACC = 0x08, MAG = 0x09, GYR0 = 0x0A, GYR1 = 0x0B;

struct AccCase {
    AccelConfig config;
    // The range sits in bits 0-1, the bandwidth in bits 2-4 and the power mode in bits 5-7. G8,
    // Hz31_25 and LowPower1 are 2 each: 2 + (2 << 2) + (2 << 5) = 0x4A.
    std::uint8_t reg;
};
struct GyrCase {
    GyroConfig config;
    // reg0 holds the range in bits 0-2 and the bandwidth in bits 3-5; the power mode has reg1 to
    // itself. Dps250 with Hz47 gives 3 + (3 << 3) = 0x1B.
    std::uint8_t reg0, reg1;
};
struct MagCase {
    MagConfig config;
    // The data rate fills bits 0-2, the operation mode bits 3-4 and the power mode bits 5-6. Hz10,
    // HighAccuracy and Force give 3 + (3 << 3) + (3 << 5) = 0x7B.
    std::uint8_t reg;
};

// Together the cases take every value of every field at least once.
const AccCase kAcc[] = {
    {{AccelRange::G2, AccelBandwidth::Hz7_81, AccelPowerMode::Normal}, 0x00},
    {{AccelRange::G4, AccelBandwidth::Hz15_63, AccelPowerMode::Suspend}, 0x25},
    {{AccelRange::G8, AccelBandwidth::Hz31_25, AccelPowerMode::LowPower1}, 0x4A},
    {{AccelRange::G16, AccelBandwidth::Hz62_5, AccelPowerMode::Standby}, 0x6F},
    {{AccelRange::G2, AccelBandwidth::Hz125, AccelPowerMode::LowPower2}, 0x90},
    {{AccelRange::G4, AccelBandwidth::Hz250, AccelPowerMode::DeepSuspend}, 0xB5},
    {{AccelRange::G8, AccelBandwidth::Hz500, AccelPowerMode::Normal}, 0x1A},
    {{AccelRange::G16, AccelBandwidth::Hz1000, AccelPowerMode::Normal}, 0x1F},
};
// Row i is used together with row i of the other two tables, so the three must keep the same
// length.
const GyrCase kGyr[] = {
    {{GyroRange::Dps2000, GyroBandwidth::Hz523, GyroPowerMode::Normal}, 0x00, 0},
    {{GyroRange::Dps1000, GyroBandwidth::Hz230, GyroPowerMode::FastPowerUp}, 0x09, 1},
    {{GyroRange::Dps500, GyroBandwidth::Hz116, GyroPowerMode::DeepSuspend}, 0x12, 2},
    {{GyroRange::Dps250, GyroBandwidth::Hz47, GyroPowerMode::Suspend}, 0x1B, 3},
    {{GyroRange::Dps125, GyroBandwidth::Hz23, GyroPowerMode::AdvancedPowerSave}, 0x24, 4},
    {{GyroRange::Dps2000, GyroBandwidth::Hz12, GyroPowerMode::Normal}, 0x28, 0},
    {{GyroRange::Dps1000, GyroBandwidth::Hz64, GyroPowerMode::Normal}, 0x31, 0},
    {{GyroRange::Dps500, GyroBandwidth::Hz32, GyroPowerMode::Normal}, 0x3A, 0},
};
const MagCase kMag[] = {
    {{MagDataRate::Hz2, MagOperationMode::LowPower, MagPowerMode::Normal}, 0x00},
    {{MagDataRate::Hz6, MagOperationMode::Regular, MagPowerMode::Sleep}, 0x29},
    {{MagDataRate::Hz8, MagOperationMode::EnhancedRegular, MagPowerMode::Suspend}, 0x52},
    {{MagDataRate::Hz10, MagOperationMode::HighAccuracy, MagPowerMode::Force}, 0x7B},
    {{MagDataRate::Hz15, MagOperationMode::LowPower, MagPowerMode::Normal}, 0x04},
    {{MagDataRate::Hz20, MagOperationMode::Regular, MagPowerMode::Normal}, 0x0D},
    {{MagDataRate::Hz25, MagOperationMode::EnhancedRegular, MagPowerMode::Normal}, 0x16},
    {{MagDataRate::Hz30, MagOperationMode::HighAccuracy, MagPowerMode::Normal}, 0x1F},
};

// One chip brought up in AMG (no fusion: the chip keeps what it is told).
class SensorSettings : public SharedDevice<SensorSettings, OpMode::AMG, quickChip> {
protected:
    void SetUp() override {
        // The pointer is null when the shared device could not be brought up; the fatal check
        // stops the test before it is dereferenced.
        ASSERT_NE(sim_, nullptr);
        // The device is shared between tests, so the mode is selected afresh for each. The sensor
        // settings are not reset here, and a test that depends on them has to set them first.
        sim_->device.setMode(OpMode::AMG);
    }

    /// What the chip and the getters show for one case of each sensor.
    static void expectHeld(const AccCase& a, const GyrCase& g, const MagCase& m, const char* when) {
        SCOPED_TRACE(when);
        // The getters are compared first and the registers peeked afterwards, so the final page
        // check also covers the page changes the getters may make.
        EXPECT_EQ(sim_->device.getAccelConfig(), a.config);
        EXPECT_EQ(sim_->device.getGyroConfig(), g.config);
        EXPECT_EQ(sim_->device.getMagConfig(), m.config);
        EXPECT_EQ(sim_->chip->peek(1, ACC), a.reg);
        EXPECT_EQ(sim_->chip->peek(1, GYR0), g.reg0);
        EXPECT_EQ(sim_->chip->peek(1, GYR1), g.reg1);
        EXPECT_EQ(sim_->chip->peek(1, MAG), m.reg);
        EXPECT_EQ(sim_->chip->page(), 0) << "page 0 selected again";
    }
};

TEST_F(SensorSettings, EveryValueIsWrittenAndReadBack) {
    for (std::size_t i = 0; i < std::size(kAcc); ++i) {
        sim_->device.setAccelConfig(kAcc[i].config);
        sim_->device.setGyroConfig(kGyr[i].config);
        sim_->device.setMagConfig(kMag[i].config);
        // The check comes after all three setters, so a setter that disturbed another sensor's
        // register would show up here.
        expectHeld(kAcc[i], kGyr[i], kMag[i], "set");
    }
    EXPECT_EQ(sim_->device.getMode(), OpMode::AMG) << "the detours return to the mode";
}

TEST_F(SensorSettings, RestoredByReconnectionAndBegin) {
    // Two rows with different values in all three sensors: after the second pass the restored
    // values must be the latest ones, not those of row 1.
    for (std::size_t i : {1u, 6u}) {
        sim_->device.setAccelConfig(kAcc[i].config);
        sim_->device.setGyroConfig(kGyr[i].config);
        sim_->device.setMagConfig(kMag[i].config);
        forceReconnection(*sim_);
        expectHeld(kAcc[i], kGyr[i], kMag[i], "after a reconnection");
        // Left to itself, begin in AMG writes 0x1D to ACC. Finding 0x25 or 0x1A there instead
        // shows that the caller's setting takes precedence over the start-up value.
        ASSERT_TRUE(sim_->device.begin(OpMode::AMG));
        expectHeld(kAcc[i], kGyr[i], kMag[i], "after begin");
    }
}

/// A setting with one field the chip does not define, and the name of that
/// field, which the refusal must give.
struct RefusedCase {
    const char* name;
    // The variant lets one table cover all three sensors; std::visit then picks the matching set()
    // overload by type.
    std::variant<AccelConfig, GyroConfig, MagConfig> config;
    const char* field;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

void set(BNO055& d, const AccelConfig& c) {
    d.setAccelConfig(c);
}
void set(BNO055& d, const GyroConfig& c) {
    d.setGyroConfig(c);
}
void set(BNO055& d, const MagConfig& c) {
    d.setMagConfig(c);
}

// SensorSettings is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class OutOfRange : public SensorSettings, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OutOfRange, IsRefusedBeforeAnyWrite) {
    const RefusedCase& c = GetParam();
    // SetUp selects a mode and may have written to the chip. Clearing the log leaves just the
    // writes of the refused call to be counted.
    sim_->chip->clearLog();
    try {
        std::visit([](const auto& config) { set(sim_->device, config); }, c.config);
        ADD_FAILURE() << c.field << " accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
    // Not even the switch to the configuration mode may appear, so the fields have to be checked
    // before the detour to page 1 begins.
    EXPECT_TRUE(sim_->chip->writes().empty()) << c.field;
}

// The bad values are not all too wide for their bits. An AccelRange of 4 would spill into the
// bandwidth, while a GyroRange of 5 fits its three bits and is merely undefined. The {} fields are
// 0, a valid value, so the named field is the sole reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Fields, OutOfRange,
    ::testing::Values(
        RefusedCase{"AccelRange", AccelConfig{static_cast<AccelRange>(4), {}, {}},
                    "accelerometer range"},
        RefusedCase{"AccelBandwidth", AccelConfig{{}, static_cast<AccelBandwidth>(8), {}},
                    "accelerometer bandwidth"},
        RefusedCase{"AccelPowerMode", AccelConfig{{}, {}, static_cast<AccelPowerMode>(6)},
                    "accelerometer power mode"},
        RefusedCase{"GyroRange", GyroConfig{static_cast<GyroRange>(5), {}, {}}, "gyroscope range"},
        RefusedCase{"GyroBandwidth", GyroConfig{{}, static_cast<GyroBandwidth>(8), {}},
                    "gyroscope bandwidth"},
        RefusedCase{"GyroPowerMode", GyroConfig{{}, {}, static_cast<GyroPowerMode>(5)},
                    "gyroscope power mode"},
        RefusedCase{"MagDataRate", MagConfig{static_cast<MagDataRate>(8), {}, {}},
                    "magnetometer data rate"},
        RefusedCase{"MagOperationMode", MagConfig{{}, static_cast<MagOperationMode>(4), {}},
                    "magnetometer operation mode"},
        RefusedCase{"MagPowerMode", MagConfig{{}, {}, static_cast<MagPowerMode>(255)},
                    "magnetometer power mode"}),
    support::CaseName{});

TEST(SensorSettingsFusion, FusionSetsItsOwnAndLeavingItRestoresTheSettings) {
    SimDevice sim(quickChip());
    ASSERT_TRUE(sim.device.begin(OpMode::NDOF));
    const AccelConfig mine{AccelRange::G16, AccelBandwidth::Hz1000, AccelPowerMode::Normal};
    // A setter leaves the fusion mode, writes on page 1, goes back to page 0 and re-enters NDOF
    // (0x0C). The last number of an entry is the page selected at the time of the write, which is
    // why the write that returns to page 0 still carries 1.
    expectSequence(*sim.chip, [&] { sim.device.setAccelConfig(mine); },
                   {{OPR, {0x00}, 19ms},
                    {PAGE, {0x01}, 5ms},
                    {ACC, {0x1F}, 5ms, 1},
                    {PAGE, {0x00}, 10ms, 1},
                    {OPR, {0x0C}, 7ms}});
    // The fusion took over the accelerometer: the getter says what it holds.
    EXPECT_EQ(sim.device.getAccelConfig(), AccelConfig{});
    // No setter is called here, yet ACC is written again: the fusion had replaced the value, so
    // the driver puts back the remembered 0x1F before it enters AccOnly (0x01).
    expectSequence(*sim.chip, [&] { sim.device.setMode(OpMode::AccOnly); },
                   {{OPR, {0x00}, 19ms},
                    {PAGE, {0x01}, 5ms},
                    {ACC, {0x1F}, 5ms, 1},
                    {PAGE, {0x00}, 10ms, 1},
                    {OPR, {0x01}, 7ms}});
    EXPECT_EQ(sim.device.getAccelConfig(), mine);
    // Between non-fusion modes the setting stays: a plain switch.
    expectSequence(*sim.chip, [&] { sim.device.setMode(OpMode::AMG); }, {{OPR, {0x07}, 7ms}});
}

TEST(SensorSettingsAmg, StartUpKeepsItsOwnValuesForTheSensorsLeftAlone) {
    SimDevice sim(quickChip());
    ASSERT_TRUE(sim.device.begin(OpMode::AMG));
    // 0x1D is G4 (1), Hz1000 (7 << 2) and normal power, a value the driver writes itself when the
    // caller has set nothing.
    EXPECT_EQ(sim.chip->peek(1, ACC), 0x1D);
    EXPECT_EQ(sim.chip->peek(1, GYR0), 0x00);
    EXPECT_EQ(sim.chip->peek(1, MAG), 0x6B) << "power-on value";

    const GyroConfig gyro{GyroRange::Dps250, GyroBandwidth::Hz47, GyroPowerMode::Normal};
    sim.device.setGyroConfig(gyro);
    // This second begin mixes both sources: ACC gets the start-up 0x1D, while GYR0 gets the
    // caller's 0x1B in place of 0x00. MAG is not written at all and keeps what the reset leaves.
    // The settings go out before the final write of 0x07 selects AMG.
    expectSequence(*sim.chip, [&] { ASSERT_TRUE(sim.device.begin(OpMode::AMG)); },
                   {{OPR, {0x00}},
                    {chipreg::SYS_TRIGGER, {0x20}},
                    {chipreg::PWR_MODE, {0x00}},
                    {PAGE, {0x00}},
                    {chipreg::UNIT_SEL, {0x00}},
                    {chipreg::SYS_TRIGGER, {0x00}},
                    {chipreg::AXIS_MAP_CONFIG, {0x24}},
                    {chipreg::AXIS_MAP_SIGN, {0x00}},
                    {PAGE, {0x01}},
                    {ACC, {0x1D}, 0ms, 1},
                    {GYR0, {0x1B}, 0ms, 1},
                    {GYR1, {0x00}, 0ms, 1},
                    {PAGE, {0x00}, 0ms, 1},
                    {OPR, {0x07}}});
    EXPECT_EQ(sim.device.getGyroConfig(), gyro);
}

}  // namespace

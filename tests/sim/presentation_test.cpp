// SPDX-License-Identifier: MIT
// How the chip presents its outputs: axis placement (AXIS_MAP_CONFIG and
// AXIS_MAP_SIGN), the units of UNIT_SEL, and page 1's power-on contents.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "cases.hpp"
#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;
namespace r = navletsim::chipreg;

namespace {

constexpr std::uint8_t NDOF = static_cast<std::uint8_t>(Mode::NDOF);
// Two bits per output axis, X lowest: 0x24 is 10 01 00, so X reports axis 0, Y axis 1 and Z axis
// 2.
constexpr std::uint8_t IDENTITY_CONFIG = 0x24;

// Offsets of the three-component vectors in the output window.
constexpr std::size_t ACC = 0, MAG = 6, GYR = 12, EUL = 18, QUA = 24, LIA = 32, GRV = 38, TEMP = 44;
// The outputs that an axis placement permutes and negates component by component. Euler angles and
// the quaternion are left out because a placement changes them as a rotation.
constexpr std::array<std::size_t, 5> VECTORS{ACC, MAG, GYR, LIA, GRV};

// Component `i` of the output at `off`, as raw signed counts; `i` goes up to 3 for the quaternion.
std::int16_t at(const Bytes& w, std::size_t off, int i) {
    return le16(w, off + 2 * static_cast<std::size_t>(i));
}

// A tumbling, accelerating chip in NDOF whose sample is held (suspend), so
// that windows read under different settings show one and the same motion,
// with every component of every output non-zero.
class Presentation : public ::testing::Test {
protected:
    // The chip enters NDOF before it is suspended, so that the held sample has fusion outputs.
    // With zero switch times, the mode changes in window() need no waiting.
    Presentation() : chip(ChipTiming{}, motion()) {
        chip.setModeSwitchTimes(0ms, 0ms);
        put(chip, r::OPR_MODE, {NDOF});
        put(chip, r::PWR_MODE, {r::POWER_SUSPEND});
    }

    // Static, because the constructor calls it to build `chip`, before that member exists. The
    // negative temperature also exercises the sign of the one-byte output.
    static MotionParams motion() {
        MotionParams m = MotionParams::tumbling(40);
        m.start = fromEuler(30, 20, 10);
        m.linearAmplitude = 1.5;
        m.linearFrequencyHz = 0.1;
        m.temperatureC = -10;
        return m;
    }

    // Reads the held sample under the given settings. They are written in mode 0, then NDOF is
    // restored for the read; PWR_MODE is not touched, so the sample stays held. Each call sets the
    // units and both axis registers, so nothing carries over from an earlier call. The two-byte
    // write covers AXIS_MAP_CONFIG and the sign register after it.
    Bytes window(std::uint8_t unitSel, std::uint8_t config = IDENTITY_CONFIG,
                 std::uint8_t sign = 0) {
        put(chip, r::OPR_MODE, {0});
        put(chip, r::UNIT_SEL, {unitSel});
        put(chip, r::AXIS_MAP_CONFIG, {config, sign});
        put(chip, r::OPR_MODE, {NDOF});
        return get(chip, r::ACC_DATA, 45);
    }

    VirtualChip chip;
};

// P0 as an example: config 0x21 is 10 00 01, so X reports axis 1, Y axis 0 and Z axis 2. Sign bit
// 2 negates X, bit 1 Y and bit 0 Z, so 0x04 gives {-1, 1, 1}.
struct PlacementCase {
    const char* name;
    std::uint8_t config, sign;
    std::array<int, 3> from;   // output axis i reports chip axis from[i]...
    std::array<int, 3> signs;  // ...times signs[i]
};

// Each row is a proper rotation: a swap of two axes comes with an odd number of negations, the
// other orders with an even number. A mirrored row would have no quaternion, and the orientation
// checks could not hold.
const PlacementCase PLACEMENTS[] = {
    {"P0", 0x21, 0x04, {1, 0, 2}, {-1, 1, 1}},      {"P1", 0x24, 0x00, {0, 1, 2}, {1, 1, 1}},
    {"P2", 0x24, 0x06, {0, 1, 2}, {-1, -1, 1}},     {"P3", 0x21, 0x02, {1, 0, 2}, {1, -1, 1}},
    {"P4", 0x24, 0x03, {0, 1, 2}, {1, -1, -1}},     {"P5", 0x21, 0x01, {1, 0, 2}, {1, 1, -1}},
    {"P6", 0x21, 0x07, {1, 0, 2}, {-1, -1, -1}},    {"P7", 0x24, 0x05, {0, 1, 2}, {-1, 1, -1}},
    {"CycleZXY", 0x12, 0x00, {2, 0, 1}, {1, 1, 1}},
};

double angleDiff(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

}  // namespace

// Presentation already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class Placement : public Presentation, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, RemapsEveryVectorAndTheOrientation) {
    const PlacementCase& c = GetParam();
    const Bytes chipAxes = window(0x00);
    const Bytes w = window(0x00, c.config, c.sign);
    for (std::size_t off : VECTORS) {
        for (int i = 0; i < 3; ++i) {
            // Exact equality is possible because both windows show the same sample and a placement
            // only moves or negates counts.
            EXPECT_EQ(at(w, off, i), c.signs[static_cast<std::size_t>(i)] *
                                         at(chipAxes, off, c.from[static_cast<std::size_t>(i)]))
                << "vector at " << off << ", axis " << i;
        }
    }
    // The orientation is that of the placed frame: it turns world
    // gravity into the placed gravity output, and the Euler angles are
    // its own.
    const Quat q{at(w, QUA, 0) / 16384.0, at(w, QUA, 1) / 16384.0, at(w, QUA, 2) / 16384.0,
                 at(w, QUA, 3) / 16384.0};
    const Vec3 g = rotate(conjugate(q), {0, 0, STANDARD_GRAVITY});
    EXPECT_NEAR(g.x, at(w, GRV, 0) / 100.0, 0.03);
    EXPECT_NEAR(g.y, at(w, GRV, 1) / 100.0, 0.03);
    EXPECT_NEAR(g.z, at(w, GRV, 2) / 100.0, 0.03);
    const auto e = toEuler(q);
    // The first and third angles may wrap, so 179.9 and -179.9 must count as 0.2 apart; the middle
    // one cannot.
    EXPECT_LT(angleDiff(e[0], at(w, EUL, 0) / 16.0), 0.3);
    EXPECT_NEAR(e[1], at(w, EUL, 1) / 16.0, 0.3);
    EXPECT_LT(angleDiff(e[2], at(w, EUL, 2) / 16.0), 0.3);
    EXPECT_TRUE(chip.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Placements, Placement, ::testing::ValuesIn(PLACEMENTS),
                         support::CaseName{});

// The valid 0x21 is set first, rather than the identity, so that a fall back to 0x24 would show.
// 0x00, 0x15 and 0x3F repeat one value for all three axes; 0x27 gives X the value 3, which is no
// axis.
TEST_F(Presentation, AConfigurationNamingAnAxisTwiceIsDropped) {
    window(0x00, 0x21, 0x00);
    for (std::uint8_t bad : {0x00, 0x15, 0x3F, 0x27}) {
        put(chip, r::OPR_MODE, {0});
        put(chip, r::AXIS_MAP_CONFIG, {bad});
        EXPECT_EQ(chip.peek(0, r::AXIS_MAP_CONFIG), 0x21) << int(bad);
    }
    // One violation per bad value, and none from the valid setup.
    EXPECT_EQ(chip.violations().size(), 4u);
}

struct UnitCase {
    const char* name;
    std::uint8_t unitSel;
    double acc, gyr, eul;  // LSB per LSB of the default units
    int pitchSign;
    std::int8_t temp;
};

class UnitSelection : public Presentation, public ::testing::WithParamInterface<UnitCase> {};

// Both windows show the held sample, so they may differ only by the unit factors and rounding.
TEST_P(UnitSelection, ScalesItsOutputs) {
    const UnitCase& c = GetParam();
    const Bytes ref = window(0x00);
    const Bytes w = window(c.unitSel);
    for (int i = 0; i < 3; ++i) {
        // One rounding in each window: within 1.5 LSB.
        for (std::size_t off : {ACC, LIA, GRV})
            EXPECT_NEAR(at(w, off, i), c.acc * at(ref, off, i), 1.5);
        EXPECT_NEAR(at(w, GYR, i), c.gyr * at(ref, GYR, i), 1.5);
        // No unit bit applies to the magnetometer, so its counts must match exactly.
        EXPECT_EQ(at(w, MAG, i), at(ref, MAG, i));
    }
    EXPECT_NEAR(at(w, EUL, 0), c.eul * at(ref, EUL, 0), 1.5);
    EXPECT_NEAR(at(w, EUL, 1), c.eul * at(ref, EUL, 1), 1.5);
    // The orientation convention flips the sign of this angle alone; the quaternion below stays
    // the same byte for byte.
    EXPECT_NEAR(at(w, EUL, 2), c.pitchSign * c.eul * at(ref, EUL, 2), 1.5);
    EXPECT_EQ(Bytes(w.begin() + QUA, w.begin() + QUA + 8),
              Bytes(ref.begin() + QUA, ref.begin() + QUA + 8));
    EXPECT_EQ(static_cast<std::int8_t>(w[TEMP]), c.temp);
}

// Gravity as an example: 981 counts of 0.01 m/s² times 1.0197 is about 1000 counts of 1 mg.
constexpr double MG = 1000 / STANDARD_GRAVITY / 100;         // 1 mg = 1 LSB, 1 m/s² = 100 LSB
// 90° is 1440 counts; times 0.98175 that is about 1414, which is π/2 at 900 per radian.
constexpr double RAD = 900.0 / 16 * std::numbers::pi / 180;  // 1 rad = 900 LSB, 1° = 16 LSB

INSTANTIATE_TEST_SUITE_P(
    Units, UnitSelection,
    ::testing::Values(UnitCase{"DefaultUnits", 0x00, 1, 1, 1, 1, -10},
                      UnitCase{"Mg", r::UNIT_ACC_MG, MG, 1, 1, 1, -10},
                      UnitCase{"RadPerSecond", r::UNIT_GYR_RPS, 1, RAD, 1, 1, -10},
                      UnitCase{"Radians", r::UNIT_EUL_RAD, 1, 1, RAD, 1, -10},
                      UnitCase{"Fahrenheit", r::UNIT_TEMP_F, 1, 1, 1, 1, 28},  // 14 °F, 2 LSB each
                      UnitCase{"OtherOrientationConvention", r::UNIT_ORI_ANDROID, 1, 1, 1, -1, -10},
                      UnitCase{"AllAtOnce", 0x97, MG, RAD, RAD, -1, 28}),
    support::CaseName{});

TEST(Page1, PowerOnValuesAlsoAfterAReset) {
    struct Case {
        const char* name;
        std::uint8_t reg, value;
    };
    const Case cases[] = {
        {"ACC_Config", 0x08, 0x0D},      {"MAG_Config", 0x09, 0x6B},
        {"GYR_Config_0", 0x0A, 0x38},    {"GYR_Config_1", 0x0B, 0x00},
        {"ACC_AM_THRES", 0x11, 0x14},    {"ACC_INT_Settings", 0x12, 0x03},
        {"ACC_HG_DURATION", 0x13, 0x0F}, {"ACC_HG_THRES", 0x14, 0xC0},
        {"ACC_NM_THRES", 0x15, 0x0A},    {"ACC_NM_SET", 0x16, 0x0B},
        {"GYR_INT_SETTING", 0x17, 0x00}, {"GYR_HR_X_SET", 0x18, 0x01},
        {"GYR_DUR_X", 0x19, 0x19},       {"GYR_HR_Y_SET", 0x1A, 0x01},
        {"GYR_DUR_Y", 0x1B, 0x19},       {"GYR_HR_Z_SET", 0x1C, 0x01},
        {"GYR_DUR_Z", 0x1D, 0x19},       {"GYR_AM_THRES", 0x1E, 0x04},
        {"GYR_AM_SET", 0x1F, 0x0A},
    };
    ChipTiming quick;
    // A short boot keeps the wait after the reset brief.
    quick.boot = 20ms;
    VirtualChip chip(quick);
    // Reads 0x08 to 0x1F in one go, so register 0x11 is at index 9. Page 0 is selected again
    // before returning, as the writes that follow expect.
    auto expectPowerOn = [&] {
        put(chip, r::PAGE_ID, {1});
        const Bytes page1 = get(chip, 0x08, 0x18);
        put(chip, r::PAGE_ID, {0});
        for (const Case& c : cases)
            EXPECT_EQ(page1[c.reg - 0x08], c.value) << c.name;
    };
    expectPowerOn();

    put(chip, r::PAGE_ID, {1});
    put(chip, 0x11, Bytes(15, 0x5A));  // ACC_AM_THRES .. GYR_AM_SET
    // The last register of the burst has changed, so the second check cannot pass merely because
    // the write was ignored. 0x5A differs from every value in the table.
    EXPECT_EQ(chip.peek(1, 0x1F), 0x5A);
    put(chip, r::PAGE_ID, {0});
    put(chip, r::SYS_TRIGGER, {r::TRIGGER_RESET});
    // A booting chip does not answer, so page 1 is read only once it does.
    while (!chip.answering())
        std::this_thread::sleep_for(2ms);
    expectPowerOn();
}

// SPDX-License-Identifier: MIT
// The register model: pages, modes and their switching times, reset, power,
// calibration, overrides, the transaction log and injected faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;
namespace r = navletsim::chipreg;

namespace {

// A short boot keeps the reset tests quick, yet long enough for them to catch the chip not
// answering.
ChipTiming quickBoot() {
    ChipTiming t;
    t.boot = 30ms;
    return t;
}

// An empty range gives false.
bool anyNonZero(const Bytes& b) {
    return std::any_of(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; });
}

}  // namespace

// Reads and writes go through the bus helpers, so PAGE_ID decides which page they meet; peek names
// its page itself and needs no switch.
TEST(Chip, PowerOnValuesAndPages) {
    VirtualChip chip;
    EXPECT_EQ(get(chip, r::CHIP_ID, 1), Bytes{0xA0});
    EXPECT_EQ(get(chip, r::UNIT_SEL, 1), Bytes{0x80});
    EXPECT_EQ(get(chip, r::OPR_MODE, 1), Bytes{0x00});
    EXPECT_EQ(get(chip, r::AXIS_MAP_CONFIG, 2), (Bytes{0x24, 0x00}));
    EXPECT_EQ(get(chip, r::OFFSETS, 22), Bytes(22, 0));

    // Page 1 shows its own registers at the same addresses; PAGE_ID is on both.
    put(chip, r::PAGE_ID, {1});
    EXPECT_EQ(get(chip, r::PAGE_ID, 1), Bytes{1});
    EXPECT_EQ(get(chip, r::P1_ACC_CONFIG, 4), (Bytes{0x0D, 0x6B, 0x38, 0x00}));
    put(chip, r::P1_ACC_CONFIG, {0x1D});
    put(chip, r::PAGE_ID, {0});
    // In CONFIG the outputs read 0, so a leak from page 1 would show up as the 0x1D just written.
    EXPECT_EQ(get(chip, r::ACC_DATA, 1), Bytes{0});  // page 0 data, not ACC_Config
    EXPECT_EQ(chip.peek(1, r::P1_ACC_CONFIG), 0x1D);
    EXPECT_TRUE(chip.violations().empty());
}

TEST(Chip, WrongIdentityIsSettable) {
    VirtualChip chip;
    chip.setChipId(0x55);
    EXPECT_EQ(get(chip, r::CHIP_ID, 1), Bytes{0x55});
}

TEST(Chip, MultiByteAccessCoversConsecutiveRegisters) {
    VirtualChip chip;
    // All 22 values differ, so a shifted or repeated register would show.
    const Bytes offsets{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    ASSERT_TRUE(put(chip, r::OFFSETS, offsets).ok());
    EXPECT_EQ(get(chip, r::OFFSETS, 22), offsets);
    EXPECT_EQ(get(chip, r::OFFSETS + 21, 1), Bytes{22});
}

// A dropped write is still acknowledged on the bus; only the register value, the violations and
// the log row's outcome tell that it had no effect.
TEST(Chip, ConfigurationWritesOutsideConfigAreIgnoredAndReported) {
    VirtualChip chip;
    setMode(chip, Mode::NDOF);
    // Removes the entries left by the mode switch, so the counts below start from nothing.
    chip.clearLog();

    put(chip, r::UNIT_SEL, {0x00});
    put(chip, r::OFFSETS, Bytes(22, 7));
    EXPECT_EQ(get(chip, r::UNIT_SEL, 1), Bytes{0x80});
    EXPECT_EQ(get(chip, r::OFFSETS, 22), Bytes(22, 0));
    const auto violations = chip.violations();
    // One for UNIT_SEL and 22 for the offsets. The log counts transactions instead, so the same
    // traffic gives only two rows.
    ASSERT_EQ(violations.size(), 23u);  // one per dropped register
    EXPECT_EQ(violations[0].reg, r::UNIT_SEL);
    const auto rows = chip.writes();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, Outcome::Ignored);

    // The registers the chip accepts in any mode.
    chip.clearLog();
    put(chip, r::PWR_MODE, {0});
    put(chip, r::SYS_TRIGGER, {0x80});
    put(chip, r::PAGE_ID, {1});
    put(chip, r::P1_INT_MSK, {0x40});
    put(chip, r::P1_INT_EN, {0x40});
    put(chip, r::P1_ACC_CONFIG, {0x1D});  // not one of them
    put(chip, r::PAGE_ID, {0});
    // Seven writes, of which only the one to ACC_Config is refused; it keeps its power-on value
    // 0x0D.
    EXPECT_EQ(chip.violations().size(), 1u);
    EXPECT_EQ(chip.peek(1, r::P1_INT_EN), 0x40);
    EXPECT_EQ(chip.peek(1, r::P1_ACC_CONFIG), 0x0D);
}

// Both directions are timed, each on a fresh chip, because leaving CONFIG and returning to it take
// different times.
TEST(Chip, ModeSwitchTakesItsTimeAndTrafficInsideIsReported) {
    struct Case {
        Mode from, to;
        std::chrono::milliseconds settle;
    };
    for (const Case c :
         {Case{Mode::Config, Mode::NDOF, 7ms}, Case{Mode::NDOF, Mode::Config, 19ms}}) {
        VirtualChip chip;
        if (c.from != Mode::Config)
            setMode(chip, c.from);
        chip.clearLog();
        const auto start = Clock::now();
        put(chip, r::OPR_MODE, {static_cast<std::uint8_t>(c.to)});
        get(chip, r::CHIP_ID, 1);  // too early
        // Until the switch is over the chip reports the old mode.
        EXPECT_EQ(chip.mode(), c.from);
        // The write that starts the switch is no violation; the read that followed it is the one
        // reported.
        ASSERT_EQ(chip.violations().size(), 1u);
        EXPECT_TRUE(chip.log().back().inModeSwitch);
        // Polls mode() and not a register, since each bus read inside the window would add a
        // violation and spoil the count below.
        while (chip.mode() != c.to)
            std::this_thread::sleep_for(1ms);
        // Only a lower bound is checked: the start was taken before the write, and a busy machine
        // can only make the wait longer.
        EXPECT_GE(Clock::now() - start, c.settle);
        get(chip, r::CHIP_ID, 1);
        EXPECT_EQ(chip.violations().size(), 1u);
    }
}

TEST(Chip, UnitSelWrittenTooSoonAfterEnteringConfigIsDropped) {
    VirtualChip chip;
    setMode(chip, Mode::NDOF);
    put(chip, r::OPR_MODE, {0});
    put(chip, r::UNIT_SEL, {0x00});  // the chip is still in NDOF
    EXPECT_EQ(chip.peek(0, r::UNIT_SEL), 0x80);
    // The one UNIT_SEL write breaks two rules and is reported once for each.
    EXPECT_EQ(chip.violations().size(), 2u);  // inside the window, and dropped
}

/// For the cases' names: the modes in register order.
std::string modeName(Mode mode) {
    static const char* const names[] = {"Config",  "AccOnly",      "MagOnly", "GyroOnly", "AccMag",
                                        "AccGyro", "MagGyro",      "AMG",     "IMUPlus",  "Compass",
                                        "M4G",     "NDOF_FMC_Off", "NDOF"};
    const auto i = static_cast<std::size_t>(mode);
    // A value past the table still gets a usable name: 13 becomes "Mode13".
    return i < std::size(names) ? names[i] : "Mode" + std::to_string(i);
}

// The chip is set tumbling so that zeros can only come from the mode, not from a lack of motion.
// The window includes the temperature byte, which is zero here as well.
TEST(Chip, ConfigReadsZeroOutputs) {
    VirtualChip chip(ChipTiming{}, MotionParams::tumbling(30));
    EXPECT_FALSE(anyNonZero(get(chip, r::ACC_DATA, 45)));
}

// The flags say which parts of the output window must be non-zero in the mode.
struct OutputCase {
    Mode mode;
    bool acc, mag, gyr, fusion;
};

class OutputsFollowTheMode : public ::testing::TestWithParam<OutputCase> {};

// One 45-byte read is cut into its parts: bytes 0 to 5, 6 to 11 and 12 to 17 are the three
// sensors, 18 to 43 the fusion outputs, and byte 44 the temperature, which reads 25 in each of the
// modes listed.
TEST_P(OutputsFollowTheMode, OnlyTheModesSensorsAndFusionMove) {
    const OutputCase& c = GetParam();
    VirtualChip chip(ChipTiming{}, MotionParams::tumbling(30));
    setMode(chip, c.mode);
    std::this_thread::sleep_for(15ms);  // the tumbling has moved all axes
    const Bytes w = get(chip, r::ACC_DATA, 45);
    EXPECT_EQ(anyNonZero({w.begin(), w.begin() + 6}), c.acc);
    EXPECT_EQ(anyNonZero({w.begin() + 6, w.begin() + 12}), c.mag);
    EXPECT_EQ(anyNonZero({w.begin() + 12, w.begin() + 18}), c.gyr);
    EXPECT_EQ(anyNonZero({w.begin() + 18, w.begin() + 44}), c.fusion);
    EXPECT_EQ(w[44], 25);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputsFollowTheMode,
                         ::testing::Values(OutputCase{Mode::AccOnly, true, false, false, false},
                                           OutputCase{Mode::MagGyro, false, true, true, false},
                                           OutputCase{Mode::AMG, true, true, true, false},
                                           OutputCase{Mode::IMUPlus, true, false, true, true},
                                           OutputCase{Mode::Compass, true, true, false, true},
                                           OutputCase{Mode::NDOF, true, true, true, true}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) {
                             // The test framework accepts only letters, digits and underscores in
                             // these names, which the mode names satisfy.
                             return modeName(info.param.mode);
                         });

struct RefreshCase {
    Mode mode;
    std::chrono::milliseconds period;
};

class FusionRefresh : public ::testing::TestWithParam<RefreshCase> {};

// The heading turns steadily, so each refresh should show as a new value. For Compass, 200 ms at a
// 50 ms period allows 200 / 50 + 2 = 6 values: the extra two cover the value already there at the
// start and a refresh at the edge of the window.
TEST_P(FusionRefresh, RateDependsOnTheMode) {
    const RefreshCase& c = GetParam();
    VirtualChip chip(ChipTiming{}, MotionParams::turning(90));
    setMode(chip, c.mode);
    // Count distinct heading values over at least 200 ms, until three were
    // seen (a busy machine may keep this thread from looking for a while).
    std::vector<Bytes> seen;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    // Runs for 200 ms, goes on if fewer than three values were seen, and gives up after 60 s so
    // that a stuck output fails the test and does not hang it.
    while ((elapsed < 200ms || seen.size() < 3) && elapsed < 60s) {
        Bytes h = get(chip, r::EUL_DATA, 2);
        // Compares with the last value only, so repeated reads within one period count once.
        if (seen.empty() || seen.back() != h)
            seen.push_back(h);
        std::this_thread::sleep_for(1ms);
        elapsed = Clock::now() - start;
    }
    // The rate is an upper bound on the changes; a busy machine may miss some.
    EXPECT_LE(seen.size(), static_cast<std::size_t>(elapsed / c.period + 2));
    EXPECT_GE(seen.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FusionRefresh,
                         ::testing::Values(RefreshCase{Mode::NDOF, 10ms},
                                           RefreshCase{Mode::M4G, 20ms},
                                           RefreshCase{Mode::Compass, 50ms}),
                         [](const ::testing::TestParamInfo<RefreshCase>& info) {
                             return modeName(info.param.mode);
                         });

TEST(Chip, SuspendFreezesOutputs) {
    VirtualChip chip(ChipTiming{}, MotionParams::turning(90));
    setMode(chip, Mode::NDOF);
    put(chip, r::PWR_MODE, {r::POWER_SUSPEND});
    // Read after the suspend, so it already holds the frozen values.
    const Bytes frozen = get(chip, r::ACC_DATA, 45);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(get(chip, r::ACC_DATA, 45), frozen);
    put(chip, r::PWR_MODE, {r::POWER_NORMAL});
    // Three refresh periods of NDOF, enough for the turning to show in the window.
    std::this_thread::sleep_for(30ms);
    EXPECT_NE(get(chip, r::ACC_DATA, 45), frozen);
}

TEST(Chip, ResetSilencesTheChipForItsBootTimeThenRestoresPowerOnValues) {
    VirtualChip chip(quickBoot());
    // The offsets and units are written before the switch to NDOF, because outside CONFIG they
    // would be dropped and there would be nothing for the reset to undo.
    put(chip, r::OFFSETS, Bytes(22, 9));
    put(chip, r::UNIT_SEL, {0x00});
    put(chip, r::PAGE_ID, {1});
    put(chip, r::PAGE_ID, {0});
    setMode(chip, Mode::NDOF);
    chip.setCalibrationLevels(3, 3, 3, 3);
    chip.clearLog();

    const auto start = Clock::now();
    // The reset write itself is acknowledged; the silence begins after it.
    ASSERT_TRUE(put(chip, r::SYS_TRIGGER, {r::TRIGGER_RESET}).ok());
    Bytes id(1);
    // Reads the chip directly because not answering is an expected reply here, and the loop ends
    // at the first other status.
    while (chip.read(Bus::Transport, r::CHIP_ID, id.data(), 1).status ==
           Reply::Status::NotAnswering)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(Clock::now() - start, 30ms);
    EXPECT_EQ(id, Bytes{0xA0});
    // Entry 0 is the reset write and entry 1 the first read after it: unanswered reads are logged
    // too.
    EXPECT_EQ(chip.log()[1].outcome, Outcome::NotAnswering);
    EXPECT_EQ(chip.mode(), Mode::Config);
    EXPECT_EQ(get(chip, r::UNIT_SEL, 1), Bytes{0x80});
    EXPECT_EQ(get(chip, r::PWR_MODE, 1), Bytes{0});
    EXPECT_EQ(get(chip, r::SYS_TRIGGER, 1), Bytes{0});
    EXPECT_EQ(get(chip, r::OFFSETS, 22), Bytes(22, 0));
    EXPECT_EQ(get(chip, r::CALIB_STAT, 1), Bytes{0});
    // The first power-on is not counted as a reset.
    EXPECT_EQ(chip.resets(), 1);
}

// The waits of 40 ms are longer than the 30 ms boot. The same wait shows a chip that came back
// after the brown-out and one that did not while it was barred from booting.
TEST(Chip, BrownOutAndNeverBooting) {
    VirtualChip chip(quickBoot());
    setMode(chip, Mode::NDOF);
    chip.brownOut();
    EXPECT_FALSE(chip.answering());
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(chip.answering());
    EXPECT_EQ(chip.mode(), Mode::Config);

    chip.setNeverBoots(true);
    put(chip, r::SYS_TRIGGER, {r::TRIGGER_RESET});
    std::this_thread::sleep_for(40ms);
    EXPECT_FALSE(chip.answering());
    chip.setNeverBoots(false);  // it boots after all
    std::this_thread::sleep_for(40ms);
    EXPECT_TRUE(chip.answering());
}

// Unlike after a reset, the chip answers as soon as the silence is lifted, with no boot time to
// wait for.
TEST(Chip, SilentChip) {
    VirtualChip chip;
    chip.setSilent(true);
    Bytes b(1);
    EXPECT_EQ(chip.read(Bus::I2C, r::CHIP_ID, b.data(), 1).status, Reply::Status::NotAnswering);
    chip.setSilent(false);
    EXPECT_TRUE(chip.read(Bus::I2C, r::CHIP_ID, b.data(), 1).ok());
}

TEST(Chip, CalibrationLevelsAndOffsets) {
    VirtualChip chip;
    chip.setCalibrationLevels(3, 2, 1, 0);
    // Two bits per level, from the top: system, gyroscope, accelerometer, magnetometer. Levels 3,
    // 2, 1, 0 make 0xE4.
    EXPECT_EQ(get(chip, r::CALIB_STAT, 1), Bytes{0b11'10'01'00});

    // A fully calibrated chip reports offsets of its own...
    chip.setCalibrationLevels(3, 3, 3, 3);
    const auto plausible = VirtualChip::plausibleOffsets();
    EXPECT_EQ(get(chip, r::OFFSETS, 22), Bytes(plausible.begin(), plausible.end()));
    // ...but keeps those the host wrote.
    const Bytes mine(22, 0x11);
    // The chip is still in CONFIG, where offset writes are accepted.
    put(chip, r::OFFSETS, mine);
    EXPECT_EQ(get(chip, r::OFFSETS, 22), mine);
}

TEST(Chip, CalibrationRampRises) {
    VirtualChip chip;
    chip.setCalibrationRamp(20ms);
    EXPECT_EQ(get(chip, r::CALIB_STAT, 1), Bytes{0});
    // Three steps of 20 ms take 60 ms, so at 70 ms all four levels are at 3, which reads as 0xFF.
    std::this_thread::sleep_for(70ms);
    EXPECT_EQ(get(chip, r::CALIB_STAT, 1), Bytes{0xFF});
}

TEST(Chip, OverridesWinAndProducedWindowsAreRecognised) {
    VirtualChip chip(ChipTiming{}, MotionParams::manual());
    setMode(chip, Mode::NDOF);
    // Little-endian pairs: 0x000A is 10 and 0xFFF6 is -10 as a signed 16-bit number.
    chip.setOutputOverride(r::ACC_DATA, {0x0A, 0x00, 0xF6, 0xFF});
    chip.setOutputOverride(r::TEMP, {0xFB});
    const Bytes w = get(chip, r::ACC_DATA, 45);
    EXPECT_EQ(le16(w, 0), 10);
    EXPECT_EQ(le16(w, 2), -10);
    EXPECT_EQ(w[44], 0xFB);
    EXPECT_TRUE(chip.wasProduced(r::ACC_DATA, w.data(), 45));
    // Part of a window is recognised as well, given the register it starts at: the gyroscope data
    // lies 12 bytes after the accelerometer data.
    EXPECT_TRUE(chip.wasProduced(r::GYR_DATA, w.data() + 12, 6));
    Bytes other = w;
    // A single byte that differs from what was read is enough for the window to be rejected.
    other[44] = 0x19;
    EXPECT_FALSE(chip.wasProduced(r::ACC_DATA, other.data(), 45));
    EXPECT_FALSE(chip.wasProduced(r::ACC_DATA, other.data(), 50)) << "beyond the window";
}

TEST(Chip, MovingChipProducesRecognisableSamples) {
    VirtualChip chip(ChipTiming{}, MotionParams::tumbling(45));
    setMode(chip, Mode::NDOF);
    std::vector<Bytes> reads;
    for (int i = 0; i < 5; ++i) {
        reads.push_back(get(chip, r::ACC_DATA, 18));
        // Longer than the 10 ms refresh of NDOF, so the reads fall on different samples; the check
        // after the loop then shows that older samples are still recognised.
        std::this_thread::sleep_for(12ms);
    }
    for (const auto& b : reads)
        EXPECT_TRUE(chip.wasProduced(r::ACC_DATA, b.data(), b.size()));
    Bytes forged = reads.back();
    // Flips the lowest bit of one value, the smallest possible change.
    forged[0] ^= 1;
    EXPECT_FALSE(chip.wasProduced(r::ACC_DATA, forged.data(), forged.size()));
}

// Match, register and bus must all fit. Transactions that miss on one of them pass and do not use
// up the count, so both failures are left for the two matching reads.
TEST(Chip, QueuedFaultsHitOnlyMatchingTransactions) {
    VirtualChip chip;
    Fault f;
    f.count = 2;
    f.match = Match::Reads;
    f.reg = r::CHIP_ID;
    f.bus = Bus::Transport;
    chip.injectFault(f);
    Bytes b(1);
    EXPECT_TRUE(chip.read(Bus::I2C, r::CHIP_ID, b.data(), 1).ok());         // other bus
    EXPECT_TRUE(chip.read(Bus::Transport, r::UNIT_SEL, b.data(), 1).ok());  // other register
    EXPECT_TRUE(put(chip, r::CHIP_ID, {0}).ok());                           // a write
    EXPECT_EQ(chip.read(Bus::Transport, r::CHIP_ID, b.data(), 1).status, Reply::Status::Fault);
    EXPECT_EQ(chip.read(Bus::Transport, r::CHIP_ID, b.data(), 1).status, Reply::Status::Fault);
    EXPECT_TRUE(chip.read(Bus::Transport, r::CHIP_ID, b.data(), 1).ok());
    EXPECT_EQ(chip.pendingFaults(), 0u);
    // Entries 0 to 2 are the transactions that passed, so entry 3 is the first failure. No kind
    // was set on the fault, which makes Fail the default.
    EXPECT_EQ(chip.log()[3].outcome, Outcome::Fault);
    EXPECT_EQ(chip.log()[3].fault, FaultKind::Fail);
}

TEST(Chip, FailedWritesAreNotApplied) {
    VirtualChip chip;
    // A fault left at its defaults matches a write to any register.
    chip.injectFault(Fault{});
    EXPECT_FALSE(put(chip, r::UNIT_SEL, {0x00}).ok());
    EXPECT_EQ(chip.peek(0, r::UNIT_SEL), 0x80);
    // The list of writes leaves out the failed one, unlike ignored writes, which do get a row.
    EXPECT_TRUE(chip.writes().empty());
}

// This fault is limited by time and not by a count: both reads inside the 30 ms fail, and the one
// after 35 ms passes.
TEST(Chip, FailureWindowCloses) {
    VirtualChip chip;
    chip.failFor(30ms, Fault{});
    Bytes b(1);
    EXPECT_FALSE(chip.read(Bus::Transport, 0, b.data(), 1).ok());
    EXPECT_FALSE(chip.read(Bus::Transport, 0, b.data(), 1).ok());
    std::this_thread::sleep_for(35ms);
    EXPECT_TRUE(chip.read(Bus::Transport, 0, b.data(), 1).ok());
}

TEST(Chip, WriteLogKeepsOrderPagesAndTimes) {
    VirtualChip chip;
    put(chip, r::PAGE_ID, {1});
    put(chip, r::P1_ACC_CONFIG, {0x1D});
    std::this_thread::sleep_for(5ms);
    put(chip, r::PAGE_ID, {0});
    const auto rows = chip.writes();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].page, 1);
    EXPECT_EQ(rows[1].reg, r::P1_ACC_CONFIG);
    EXPECT_EQ(rows[1].bytes, Bytes{0x1D});
    EXPECT_EQ(rows[2].page, 1) << "the page in effect when the write arrived";
    // Row 1 was stamped before the sleep and row 2 after it, so the gap cannot be shorter.
    EXPECT_GE(rows[2].time - rows[1].time, 5ms);
}

// Three threads read while this one changes levels and overrides, so the readers and the setters
// meet inside the chip.
TEST(Chip, ConcurrentUseIsSafe) {
    VirtualChip chip(ChipTiming{}, MotionParams::tumbling());
    setMode(chip, Mode::NDOF);
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                get(chip, r::ACC_DATA, 45);
        });
    }
    for (int i = 0; i < 50; ++i) {
        chip.setCalibrationLevels(i % 4, 0, 0, 0);
        chip.setOutputOverride(r::TEMP, {static_cast<std::uint8_t>(i)});
    }
    for (auto& t : readers)
        t.join();
    // One mode write plus 3 times 300 reads. The setters are not transactions and add nothing, and
    // a lost entry would make the sum fall short.
    EXPECT_EQ(chip.logSize(), 901u);
}

TEST(Chip, StoresKeepOnlyTheNewestEntries) {
    VirtualChip chip(ChipTiming{}, MotionParams::manual());
    EXPECT_EQ(chip.logCapacity(), r::STORE_CAPACITY);
    EXPECT_EQ(chip.producedCapacity(), r::STORE_CAPACITY);
    // With no switching time the mode write takes effect at once, so the reads can follow without
    // a wait.
    chip.setModeSwitchTimes(0ms, 0ms);
    put(chip, r::OPR_MODE, {static_cast<std::uint8_t>(Mode::NDOF)});

    // Every read a new window: the temperature changes each time.
    chip.setProducedCapacity(10);
    std::vector<Bytes> windows;
    for (std::uint8_t i = 0; i < 50; ++i) {
        chip.setOutputOverride(r::TEMP, {i});
        windows.push_back(get(chip, r::ACC_DATA, 45));
    }
    EXPECT_EQ(chip.producedCount(), 10u);
    // Of windows 0 to 49 the last ten remain, so 40 is the oldest still known and 39 the newest
    // forgotten.
    EXPECT_TRUE(chip.wasProduced(r::ACC_DATA, windows[40].data(), 45));
    EXPECT_FALSE(chip.wasProduced(r::ACC_DATA, windows[39].data(), 45));

    // Transactions and violations (writes to CHIP_ID are refused).
    chip.setLogCapacity(100);
    chip.clearLog();
    for (int i = 0; i < 1000; ++i) {
        get(chip, r::CALIB_STAT, 1);
        put(chip, r::CHIP_ID, {static_cast<std::uint8_t>(i)});
    }
    EXPECT_EQ(chip.logSize(), 100u);
    // Each of the 1000 rounds logs a read and a write: 2000 entries, less the 100 kept.
    EXPECT_EQ(chip.logDropped(), 1900u);
    // Violations have their own store under the same bound. Only half of the 100 logged entries
    // are refused writes, so counting them from the log would give 50.
    EXPECT_EQ(chip.violations().size(), 100u);
    // The last value written, 999, is cut to its low byte, 231.
    EXPECT_EQ(chip.log().back().bytes, Bytes{static_cast<std::uint8_t>(999 & 0xFF)});

    // Setting the capacity to 0 also discards what was stored, and later traffic leaves neither
    // entries nor violations.
    chip.setLogCapacity(0);  // off
    EXPECT_EQ(chip.logSize(), 0u);
    get(chip, r::CHIP_ID, 1);
    put(chip, r::CHIP_ID, {0});
    EXPECT_EQ(chip.logSize(), 0u);
    EXPECT_TRUE(chip.violations().empty());
}

// SPDX-License-Identifier: MIT
// The virtual chip replaying a recording: the recorded windows and levels at
// their pace in the recording's mode, its own motion elsewhere and after the
// end, or the recording again with loop.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "navletsim/chip.hpp"
#include "sim_helpers.hpp"
#include "wait.hpp"

namespace {

using namespace simtest;
using navletsim::Mode;
using navletsim::Recording;
using navletsim::VirtualChip;
using navletsim::chipreg::ACC_DATA;
using navletsim::chipreg::CALIB_STAT;
using navletsim::chipreg::WINDOW_LEN;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPeriodNs = 20'000'000;  // 50 Hz

// Frame k's window: k in every byte, so that a read tells which frame it is.
std::shared_ptr<const Recording> recording(int frames, std::optional<std::uint8_t> mode) {
    auto r = std::make_shared<Recording>();
    for (int k = 0; k < frames; ++k) {
        Recording::Frame f;
        f.timeNs = 1'000'000'000 + k * kPeriodNs;
        f.window.fill(static_cast<std::uint8_t>(k + 1));
        r->frames.push_back(f);
    }
    r->levels.push_back({1'000'000'000 - 5'000'000, 0x00});
    r->levels.push_back({1'000'000'000 + 3 * kPeriodNs, 0xFF});
    r->oprMode = mode;
    return r;
}

// The frame a window read shows, 0 for anything not replayed.
int frameShown(VirtualChip& chip) {
    const auto w = get(chip, ACC_DATA, WINDOW_LEN);
    for (const auto b : w) {
        if (b != w[0])
            return 0;
    }
    return w[0];
}

std::unique_ptr<VirtualChip> chipIn(Mode mode) {
    auto chip = std::make_unique<VirtualChip>(navletsim::ChipTiming{0ms, 0ms, 0ms},
                                              navletsim::MotionParams::turning(45));
    setMode(*chip, mode);
    return chip;
}

TEST(Replay, ServesTheRecordingFromItsFirstReadingNeverAheadOfItsPace) {
    auto chip = chipIn(Mode::NDOF);
    chip->setReplay(recording(10, static_cast<std::uint8_t>(Mode::NDOF)));
    const auto start = Clock::now();
    int last = 0;
    EXPECT_EQ(frameShown(*chip), 1);
    // Until the end (a loaded machine may skip frames, never go back).
    while (!chip->replayEnded()) {
        const int k = frameShown(*chip);
        const auto elapsed = Clock::now() - start;
        if (k == 0)
            break;  // the end came between the two looks
        ASSERT_GE(k, last) << "the replay went back";
        // Frame k is due (k - 1) periods after the start, not before.
        EXPECT_GE(elapsed, std::chrono::nanoseconds((k - 1) * kPeriodNs));
        last = k;
    }
    ASSERT_TRUE(support::waitFor([&] { return chip->replayEnded(); }));
    EXPECT_EQ(frameShown(*chip), 0) << "after the end the chip answers from its own motion";
}

TEST(Replay, CalibrationLevelsFollowTheRecording) {
    auto chip = chipIn(Mode::NDOF);
    chip->setCalibrationLevels(1, 1, 1, 1);
    chip->setReplay(recording(10, std::nullopt), true);  // looped: no end to miss on a slow run
    EXPECT_EQ(get(*chip, CALIB_STAT, 1)[0], 0x00);
    EXPECT_TRUE(support::waitFor([&] { return get(*chip, CALIB_STAT, 1)[0] == 0xFF; }));
}

TEST(Replay, OtherModesAnswerFromTheChipsOwnMotion) {
    auto chip = chipIn(Mode::AMG);
    chip->setReplay(recording(10, static_cast<std::uint8_t>(Mode::NDOF)));
    EXPECT_EQ(frameShown(*chip), 0);
    setMode(*chip, Mode::Config);
    EXPECT_EQ(frameShown(*chip), 0);
    // The replay's clock starts with the first read in its mode.
    setMode(*chip, Mode::NDOF);
    EXPECT_EQ(frameShown(*chip), 1);
}

TEST(Replay, LoopStartsAgainAtTheEnd) {
    auto chip = chipIn(Mode::NDOF);
    chip->setReplay(recording(3, std::nullopt), true);
    ASSERT_EQ(frameShown(*chip), 1);
    ASSERT_TRUE(support::waitFor([&] { return frameShown(*chip) == 3; }));
    EXPECT_TRUE(support::waitFor([&] { return frameShown(*chip) == 1; }));
    EXPECT_FALSE(chip->replayEnded());
}

TEST(Replay, NullStopsAndAnEmptyRecordingIsRefused) {
    auto chip = chipIn(Mode::NDOF);
    chip->setReplay(recording(3, std::nullopt));
    ASSERT_EQ(frameShown(*chip), 1);
    chip->setReplay(nullptr);
    EXPECT_EQ(frameShown(*chip), 0);
    EXPECT_THROW(chip->setReplay(std::make_shared<Recording>()), std::invalid_argument);
}

// Times at the ends of their range: a span that does not fit is refused, and
// one that fits is served from its own readings only, looped or not.
struct TimesCase {
    const char* name;
    std::vector<std::int64_t> readings;
    std::vector<std::int64_t> levels;
    bool replayable;
};

class ReplayTimes : public testing::TestWithParam<TimesCase> {};

TEST_P(ReplayTimes, RefusedOrServedFromTheRecordingAlone) {
    const auto& c = GetParam();
    auto r = std::make_shared<Recording>();
    for (std::size_t k = 0; k < c.readings.size(); ++k) {
        Recording::Frame f;
        f.timeNs = c.readings[k];
        f.window.fill(static_cast<std::uint8_t>(k + 1));
        r->frames.push_back(f);
    }
    for (const auto t : c.levels)
        r->levels.push_back({t, 0xFF});
    for (const bool loop : {false, true}) {
        auto chip = chipIn(Mode::NDOF);
        if (!c.replayable) {
            EXPECT_THROW(chip->setReplay(r, loop), std::invalid_argument);
            continue;
        }
        chip->setReplay(r, loop);
        // Through a few periods of the short ones, every read a recorded frame.
        const auto until = Clock::now() + 50ms;
        do {
            // The levels first: a frame shown after them shows they were replayed too.
            const auto levels = get(*chip, CALIB_STAT, 1)[0];
            const int k = frameShown(*chip);
            const bool recorded = k >= 1 && k <= static_cast<int>(c.readings.size());
            ASSERT_TRUE(recorded || (k == 0 && !loop)) << "window of frame " << k;
            if (!c.levels.empty() && k != 0) {
                ASSERT_EQ(levels, 0xFF);
            }
        } while (Clock::now() < until);
    }
}

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(Extremes, ReplayTimes,
                         testing::Values(TimesCase{"BothEnds", {kMin, kMax}, {}, false},
                                         TimesCase{"ZeroToTheEnd", {0, kMax}, {}, false},
                                         TimesCase{"OutOfOrder", {2000, 1000}, {}, false},
                                         TimesCase{"LevelsOutOfOrder", {1000}, {3000, 2000}, false},
                                         TimesCase{"OneAtTheEnd", {kMax}, {}, true},
                                         TimesCase{"OneAtTheStart", {kMin}, {kMin}, true},
                                         TimesCase{"CloseToTheEnd",
                                                   {kMax - 2 * kPeriodNs, kMax - kPeriodNs, kMax},
                                                   {kMin, kMax - kPeriodNs},
                                                   true},
                                         TimesCase{"AllAtOneTime", {kMax, kMax, kMax}, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Replay, AFileThatIsNoRecordingIsNamedInTheError) {
    EXPECT_THROW(
        {
            try {
                VirtualChip::fromRecording("/nonexistent/navlet.mcap");
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("/nonexistent/navlet.mcap"),
                          std::string::npos);
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace

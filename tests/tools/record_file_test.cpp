// SPDX-License-Identifier: MIT
// navlet record's file: the output window found again from a reading, and the
// MCAP writer read back by the virtual chip's reader, whole and cut anywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mcap_writer.hpp"
#include "navletrecording/topics.hpp"
#include "navletsim/recording.hpp"
#include "reading_window.hpp"
#include "record_messages.hpp"

namespace {

using namespace navlet::cli;
namespace rec = navletrecording;

// Checks two round trips: a 16-bit register value recovered from the float it was scaled to, and
// an MCAP file written by `McapWriter` and read back by `navletsim::loadRecording`.
// `writeSmallRecording` writes the file and returns what went into it, with the file offset
// reached after each reading. The whole-file test compares the loaded frames with those windows;
// the cut test uses the offsets to work out how many frames a shortened copy must still give. Both
// delete their files as their last step.
struct FactorCase {
    const char* name;
    float factor;
};

class RegisterValue : public testing::TestWithParam<FactorCase> {};

// Every 16-bit value comes back from the float the library makes of it.
TEST_P(RegisterValue, EveryValueComesBack) {
    const float factor = GetParam().factor;
    // The counter is an `int`: a 16-bit one could not pass 32767, so the loop would have no end.
    for (int raw = -32768; raw <= 32767; ++raw) {
        const float value = static_cast<float>(raw) * factor;
        const auto back = registerValue(value, factor);
        ASSERT_TRUE(back.has_value()) << raw;
        ASSERT_EQ(*back, raw);
    }
    // Half a step lies between the values for 0 and 1, and 40000 steps lie beyond 32767, so no
    // register value fits either.
    EXPECT_FALSE(registerValue(factor * 0.5f, factor).has_value());
    EXPECT_FALSE(registerValue(factor * 40000.0f, factor).has_value());
}

INSTANTIATE_TEST_SUITE_P(Factors, RegisterValue,
                         testing::Values(FactorCase{"accel", factor::kAccel},
                                         FactorCase{"mag", factor::kMag},
                                         FactorCase{"angle", factor::kAngle},
                                         FactorCase{"quat", factor::kQuat}),
                         [](const auto& info) { return std::string(info.param.name); });

// The process id keeps test programs running side by side off each other's files; within one
// process the same `name` gives the same path again.
std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(::getpid()) + ".mcap"))
        .string();
}

// A small recording: 20 readings whose windows differ, levels, the mode.
struct WrittenFile {
    std::string path;
    std::vector<OutputWindow> windows;
    std::vector<std::uint64_t> readingEnds;  // file offset after each reading
    std::uint64_t size = 0;
};

WrittenFile writeSmallRecording() {
    WrittenFile f{tempPath("navlet-record-test"), {}, {}, 0};
    McapWriter out;
    // `EXPECT_` because gtest's `ASSERT_` macros need a function returning void.
    EXPECT_EQ(out.open(f.path, "test"), "");
    const auto reading = out.addChannel(rec::kReadingTopic, rec::kReadingSchema,
                                        rec::kSchemaEncoding, schema::kReading, "json");
    const auto calibration = out.addChannel(rec::kCalibrationTopic, rec::kCalibrationSchema,
                                            rec::kSchemaEncoding, schema::kCalibration, "json");
    const auto config = out.addChannel(rec::kConfigurationTopic, rec::kConfigurationSchema,
                                       rec::kSchemaEncoding, schema::kConfiguration, "json");
    RecordedConfiguration c;
    c.mode = navletlib::OpMode::AMG;
    c.modeName = "amg";
    out.write(config, 1000, configurationMessage(c));
    out.write(calibration, 1000, calibrationMessage({1, 2, 3, 0}));
    for (int k = 0; k < 20; ++k) {
        OutputWindow w{};
        // Byte `i` of reading `k` is `k * 7 + i` modulo 256, so the first bytes run 0, 7, 14 up to
        // 133 and no two windows are equal.
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<std::uint8_t>(k * 7 + i);
        out.write(reading, 2000 + static_cast<std::uint64_t>(k) * 10, readingMessage({}, w));
        f.windows.push_back(w);
        // Pushed in step with `windows`: entry `k` of both vectors belongs to reading `k`.
        f.readingEnds.push_back(out.bytesWritten());
    }
    EXPECT_EQ(out.close(), "");
    f.size = out.bytesWritten();
    return f;
}

TEST(RecordFile, ReadBackWhole) {
    const auto f = writeSmallRecording();
    const auto r = navletsim::loadRecording(f.path);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.frames.size(), f.windows.size());
    for (std::size_t k = 0; k < f.windows.size(); ++k) {
        EXPECT_EQ(r.frames[k].window, f.windows[k]);
        EXPECT_EQ(r.frames[k].timeNs, 2000 + static_cast<std::int64_t>(k) * 10);
    }
    ASSERT_EQ(r.levels.size(), 1u);
    EXPECT_EQ(r.levels[0].calibStat, 0x6C);  // 1 << 6 | 2 << 4 | 3 << 2
    EXPECT_EQ(r.oprMode, static_cast<std::uint8_t>(navletlib::OpMode::AMG));
    std::filesystem::remove(f.path);
}

TEST(RecordFile, CutAnywhereGivesEveryReadingBeforeTheCut) {
    const auto f = writeSmallRecording();
    std::string bytes(f.size, '\0');
    std::ifstream(f.path, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(f.size));
    const std::string cutPath = tempPath("navlet-record-cut");
    // Cuts every few bytes, and on both sides of every reading's end.
    std::set<std::uint64_t> cuts;
    for (std::uint64_t cut = 0; cut < f.size; cut += 13)
        cuts.insert(cut);
    for (const auto end : f.readingEnds) {
        for (const auto cut : {end - 1, end, end + 1})
            cuts.insert(cut);
    }
    // The last nine bytes one at a time: a cut at `size - 8` loses the eight closing bytes and
    // must still load as complete, one at `size - 9` loses one more and must not.
    for (std::uint64_t cut = f.size - 9; cut < f.size; ++cut)
        cuts.insert(cut);
    for (const auto cut : cuts) {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before `loadRecording` opens the file.
        std::ofstream(cutPath, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(cut));
        std::size_t expected = 0;
        // A reading counts when its end is at or before the cut: cutting exactly at
        // `readingEnds[4]` gives 5, one byte less gives 4.
        while (expected < f.readingEnds.size() && f.readingEnds[expected] <= cut)
            ++expected;
        if (expected == 0) {
            EXPECT_THROW(navletsim::loadRecording(cutPath), std::runtime_error) << cut;
            continue;
        }
        const auto r = navletsim::loadRecording(cutPath);
        ASSERT_EQ(r.frames.size(), expected) << "cut at " << cut;
        EXPECT_EQ(r.frames.back().window, f.windows[expected - 1]);
        EXPECT_EQ(r.complete, cut >= f.size - 8) << "only the closing magic may be missing";
    }
    std::filesystem::remove(cutPath);
    std::filesystem::remove(f.path);
}

TEST(RecordFile, AnUnwritableTargetIsNamed) {
    McapWriter out;
    EXPECT_NE(out.open("/nonexistent/folder/x.mcap", "test"), "");
}

}  // namespace

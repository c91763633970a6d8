// SPDX-License-Identifier: MIT
// The parts of the navlet program that need no chip: fault options,
// calibration hints and bars, sample formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "calibrate.hpp"
#include "fault_option.hpp"
#include "hand_over.hpp"
#include "health_report.hpp"
#include "output.hpp"

namespace navlet::cli {
namespace {

using namespace std::chrono_literals;
using navletsim::FaultKind;

// Unwraps the variant that parseFault returns, where a string holds the reason for a refusal. A
// refusal is recorded with ADD_FAILURE, which, unlike the ASSERT macros, also works in a function
// that returns a value. The test then goes on with a default event, so its later checks may fail
// as well.
FaultEvent parsed(const std::string& text) {
    auto result = parseFault(text);
    if (auto* why = std::get_if<std::string>(&result)) {
        ADD_FAILURE() << text << ": " << *why;
        return {};
    }
    return std::get<FaultEvent>(result);
}

// Parses each kind by its bare name, so every value checked besides the kind is a default. Only
// trickle (2 ms) and late (200 ms) start with a delay.
TEST(FaultOption, KindsAndDefaults) {
    struct Row {
        const char* text;
        FaultKind kind;
        std::chrono::milliseconds delay;
    };
    for (const Row& r :
         {Row{"fail", FaultKind::Fail, 0ms}, Row{"short-write", FaultKind::ShortWrite, 0ms},
          Row{"silence", FaultKind::Silence, 0ms}, Row{"truncated", FaultKind::Truncated, 0ms},
          Row{"wrong-length", FaultKind::WrongLength, 0ms}, Row{"garbage", FaultKind::Garbage, 0ms},
          Row{"trickle", FaultKind::Trickle, 2ms}, Row{"late", FaultKind::Late, 200ms},
          Row{"bit7", FaultKind::BitSeven, 0ms}, Row{"first-byte", FaultKind::FirstByte, 0ms},
          Row{"ff", FaultKind::AllOnes, 0ms}, Row{"slip-right", FaultKind::SlipRight, 0ms},
          Row{"slip-left", FaultKind::SlipLeft, 0ms}, Row{"random-bit", FaultKind::RandomBit, 0ms},
          Row{"freeze", FaultKind::Freeze, 0ms}}) {
        const FaultEvent e = parsed(r.text);
        // With neither for= nor rate= in the text, the fault is queued for a single occurrence
        // rather than opened as a window.
        EXPECT_EQ(e.action, FaultEvent::Action::Queue) << r.text;
        EXPECT_EQ(e.fault.kind, r.kind) << r.text;
        EXPECT_EQ(e.fault.count, 1) << r.text;
        EXPECT_EQ(e.fault.delay, r.delay) << r.text;
        EXPECT_EQ(e.at, 0ms) << r.text;
        EXPECT_FALSE(e.fault.reg) << r.text;
    }
}

TEST(FaultOption, EveryKeyLandsInItsField) {
    // Register and status are given in hex here, while the window below writes reg=61 in decimal;
    // both notations must parse.
    const FaultEvent queued = parsed("fail:count=5,reg=0x35,match=reads,status=0x0A,at=3000");
    EXPECT_EQ(queued.action, FaultEvent::Action::Queue);
    EXPECT_EQ(queued.fault.count, 5);
    EXPECT_EQ(queued.fault.reg, 0x35);
    EXPECT_EQ(queued.fault.match, navletsim::Match::Reads);
    EXPECT_EQ(queued.fault.status, 0x0A);
    EXPECT_EQ(queued.at, 3000ms);

    // Giving for= is what turns the event from Queue into Window. Its number is read as
    // milliseconds, as are those of at= and delay=.
    const FaultEvent window = parsed("silence:for=1500,match=writes,reg=61");
    EXPECT_EQ(window.action, FaultEvent::Action::Window);
    EXPECT_EQ(window.duration, 1500ms);
    EXPECT_EQ(window.fault.match, navletsim::Match::Writes);
    EXPECT_EQ(window.fault.reg, 61);

    EXPECT_EQ(parsed("late:delay=150").fault.delay, 150ms);
    // A count given next to a rate keeps the event queued. Compare slip-right below, where the
    // rate stands alone and the action becomes Window.
    const FaultEvent corrupt = parsed("bit7:count=3,skip=9,byte=4,rate=0.5");
    EXPECT_EQ(corrupt.action, FaultEvent::Action::Queue);
    EXPECT_EQ(corrupt.fault.count, 3);
    EXPECT_EQ(corrupt.fault.skip, 9);
    EXPECT_EQ(corrupt.fault.byte, 4u);
    EXPECT_EQ(corrupt.fault.rate, 0.5);
    // A rate alone lasts the run; with for= it lasts the window.
    const FaultEvent forRun = parsed("slip-right:rate=0.05");
    EXPECT_EQ(forRun.action, FaultEvent::Action::Window);
    // Only a lower bound is checked, so the exact length used for the whole run can change as long
    // as it covers a day.
    EXPECT_GE(forRun.duration, std::chrono::hours(24));
    EXPECT_EQ(parsed("ff:rate=.25,for=2000").duration, 2000ms);
    EXPECT_EQ(parsed("freeze:at=4000").at, 4000ms);

    const FaultEvent brownOut = parsed("brownout:at=5000");
    EXPECT_EQ(brownOut.action, FaultEvent::Action::BrownOut);
    EXPECT_EQ(brownOut.at, 5000ms);
}

// Each row pairs a text that must be refused with a fragment of the reason. The bad values sit
// next to the limits: count=0 where counts start at 1, reg=0x100 just above a byte, rate=0 and
// rate=1.5 on either side of the accepted probabilities.
TEST(FaultOption, MalformedFaultsSayWhy) {
    struct Row {
        const char* text;
        const char* reason;
    };
    for (const Row& r : {
             Row{"", "unknown fault kind"},
             Row{"explode", "unknown fault kind 'explode'"},
             Row{"fail:", "nothing after ':'"},
             Row{"fail:count", "expected KEY=VALUE"},
             Row{"fail:=3", "expected KEY=VALUE"},
             Row{"fail:count=0", "expected a count from 1"},
             Row{"fail:count=-1", "expected a count from 1"},
             Row{"fail:count=2,count=3", "count given twice"},
             Row{"fail:count=2,for=100", "exclude each other"},
             Row{"fail:for=0", "at least 1 ms"},
             Row{"fail:at=soon", "expected milliseconds"},
             Row{"fail:reg=0x100", "expected a byte"},
             Row{"fail:reg=0x", "expected a byte"},
             Row{"fail:status=0", "not an error status"},
             Row{"late:status=7", "applies to fail only"},
             Row{"fail:delay=10", "applies to late and trickle only"},
             Row{"fail:match=some", "expected any, reads or writes"},
             Row{"fail:colour=red", "unknown key 'colour'"},
             Row{"brownout:count=2", "brownout takes only at="},
             Row{"bit7:rate=0", "expected a probability"},
             Row{"bit7:rate=1.5", "expected a probability"},
             Row{"bit7:rate=5%", "expected a probability"},
             Row{"bit7:skip=-1", "expected a whole number"},
             Row{"fail:byte=2", "corrupting kinds only"},
             Row{"freeze:byte=2", "corrupting kinds only"},
         }) {
        auto result = parseFault(r.text);
        const auto* why = std::get_if<std::string>(&result);
        // A null pointer means the variant holds an event, so the text was accepted. The assertion
        // has to end the test here because the next line dereferences the pointer.
        ASSERT_NE(why, nullptr) << "accepted: " << r.text;
        // A substring match leaves the wording around the fragment free to change.
        EXPECT_NE(why->find(r.reason), std::string::npos) << r.text << " -> " << *why;
    }
}

// The lowest of gyro, accel and mag decides the hint, and ties go in that order. In {0, 3, 2, 2}
// sys is lowest at 0, yet accel is expected, because sys is named only once the other three have
// reached 3, as in {1, 3, 3, 3}.
TEST(Calibration, HintNamesTheSensorThatLags) {
    struct Row {
        navletlib::CalibrationStatus levels;  // sys, gyro, accel, mag
        const char* hint;
    };
    for (const Row& r : {
             Row{{0, 0, 0, 0}, "gyro:"},   // a tie goes to the easiest step first
             Row{{0, 3, 0, 0}, "accel:"},  // then the resting positions
             Row{{1, 3, 1, 0}, "mag:"},
             Row{{2, 1, 3, 3}, "gyro:"},
             Row{{0, 3, 2, 2}, "accel:"},
             Row{{1, 3, 3, 3}, "sys:"},
         }) {
        const std::string hint = lagHint(r.levels);
        // Calling rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(hint.rfind(r.hint, 0), 0u) << hint;
    }
    // One sensor lags in each of these three, and the hint must also describe the movement that
    // helps it. Fully calibrated levels give an empty hint.
    EXPECT_NE(lagHint({0, 0, 3, 3}).find("still"), std::string::npos);
    EXPECT_NE(lagHint({0, 3, 0, 3}).find("six"), std::string::npos);
    EXPECT_NE(lagHint({0, 3, 3, 0}).find("figure eight"), std::string::npos);
    EXPECT_EQ(lagHint({3, 3, 3, 3}), "");
}

// The last argument is the bar width. Six cells over three levels make two per level, so level 1
// fills two and level 2 fills four. Names are padded to five characters to line the bars up.
TEST(Calibration, BarFillsInThirds) {
    EXPECT_EQ(levelBar("gyro", 0, 6), "gyro  [------] 0/3");
    EXPECT_EQ(levelBar("gyro", 1, 6), "gyro  [##----] 1/3");
    EXPECT_EQ(levelBar("accel", 2, 6), "accel [####--] 2/3");
    EXPECT_EQ(levelBar("mag", 3, 6), "mag   [######] 3/3");
    // A level the chip should never report is shown as it is, the bar full.
    EXPECT_EQ(levelBar("sys", 5, 6), "sys   [######] 5/3");
}

// Counts columns as commas plus one. This holds only while no field contains a comma itself, and
// an empty string still counts as one column.
std::size_t fields(const std::string& csv) {
    return static_cast<std::size_t>(std::count(csv.begin(), csv.end(), ',')) + 1;
}

TEST(Output, CsvRowsMatchTheirHeader) {
    Sample s;
    s.t = 1.5;
    // Picked for the degree check below: 0.5 rad * 180 / pi = 28.6479, -0.25 gives -14.3239 and
    // 3.0 gives 171.8873.
    s.data.euler = {0.5f, -0.25f, 3.0f};
    s.data.quat = {0.5f, 0.5f, 0.5f, 0.5f};
    s.data.temp = -7;
    for (const bool raw : {false, true}) {
        s.raw = raw;
        // The second pass would otherwise inherit the calibration set in the first. A row without
        // calibration must still have as many columns as the header.
        s.calibration.reset();
        EXPECT_EQ(fields(csvRow(s)), fields(csvHeader(raw))) << raw;
        s.calibration = navletlib::CalibrationStatus{1, 2, 3, 0};
        EXPECT_EQ(fields(csvRow(s)), fields(csvHeader(raw))) << raw;
        EXPECT_TRUE(csvRow(s).ends_with(",1,2,3,0"));
    }
    // The loop ends with raw set to true, and the checks below need the converted columns. The
    // calibration from its last pass stays in place and supplies the 1,2,3,0 at the end.
    s.raw = false;
    // Radians from the chip become degrees; the temperature keeps its sign.
    EXPECT_EQ(csvRow(s).rfind("1.500000,28.6479,-14.3239,171.8873,0.50000,", 0), 0u) << csvRow(s);
    EXPECT_NE(csvRow(s).find(",-7,1,2,3,0"), std::string::npos);
}

TEST(Output, JsonLinesCarryEveryGroup) {
    Sample s;
    s.t = 0.25;
    s.data.accel = {1, 2, 3};
    // Neither raw nor calibration has been set, so this is the full form, with calibration written
    // as null instead of being left out.
    const std::string all = jsonLine(s);
    for (const char* key :
         {"\"t\":0.250000", "\"euler\":", "\"quat\":", "\"accel\":[1.0000,2.0000,3.0000]",
          "\"mag\":", "\"gyro\":", "\"linear\":", "\"gravity\":", "\"temp\":0",
          "\"calibration\":null"}) {
        EXPECT_NE(all.find(key), std::string::npos) << key << " in " << all;
    }
    EXPECT_EQ(all.front(), '{');
    EXPECT_EQ(all.back(), '}');
    // A newline anywhere, even at the end, would break the rule of one sample per line.
    EXPECT_EQ(all.find('\n'), std::string::npos);

    // Raw output must drop the euler and temp members altogether. Calibration stays the last
    // member, hence the two closing braces in the expected ending.
    s.raw = true;
    s.calibration = navletlib::CalibrationStatus{3, 3, 3, 3};
    const std::string raw = jsonLine(s);
    EXPECT_EQ(raw.find("euler"), std::string::npos);
    EXPECT_EQ(raw.find("temp"), std::string::npos);
    EXPECT_TRUE(raw.ends_with("\"calibration\":{\"sys\":3,\"gyro\":3,\"accel\":3,\"mag\":3}}"))
        << raw;
}

TEST(HealthLines, FailedPartsUnknownCodesAndUnreadableValues) {
    using navletlib::SystemError;
    using navletlib::SystemStatus;
    HealthReport r;
    r.chip = navletlib::ChipInfo{0xA0, 0xFB, 0x32, 0x0F, 0x0311, 0x15};
    // The order is accel, mag, gyro, mcu, so mag and mcu fail here.
    r.selfTest = navletlib::SelfTestResult{true, false, true, false};
    // A value without a name, to check that the number itself is printed.
    r.status = static_cast<SystemStatus>(9);
    r.error = SystemError::SelfTestFailed;
    // The count follows values that could not be read, not self-test parts: two parts failed, but
    // only the unique id is missing, giving 1.
    EXPECT_EQ(r.failed(), 1);
    EXPECT_EQ(healthLines(r),
              "identity     chip 0xA0  accel 0xFB  mag 0x32  gyro 0x0F\n"
              "firmware     software 0x0311  bootloader 0x15\n"
              "self-test    FAILED: mag, mcu (passed: accel, gyro), at power-on\n"
              "status       unknown (9)\n"
              "error        self-test failed (3)\n"
              "unique id    unreadable\n");
    EXPECT_NE(healthJsonMembers(r).find("\"unique_id\": null"), std::string::npos);

    HealthReport none;
    // Value initialisation leaves all four parts false. The result is still present, so it is
    // reported as failed and not as unreadable.
    none.selfTest = navletlib::SelfTestResult{};
    none.selfTestRunNow = true;
    // Chip info, status, error and unique id are missing, which makes 4. Chip info counts once
    // although it feeds both the identity and firmware lines.
    EXPECT_EQ(none.failed(), 4);
    EXPECT_EQ(healthLines(none),
              "identity     unreadable\n"
              "firmware     unreadable\n"
              "self-test    FAILED: accel, mag, gyro, mcu, run now\n"
              "status       unreadable\n"
              "error        unreadable\n"
              "unique id    unreadable\n");
    // Missing values become null, while self_test remains an object because a result exists.
    EXPECT_EQ(healthJsonMembers(none),
              "\"identity\": null, \"self_test\": {\"accel\": false, \"mag\": false, "
              "\"gyro\": false, \"mcu\": false, \"passed\": false}, \"self_test_run_now\": true, "
              "\"system_status\": null, \"system_error\": null, \"unique_id\": null");
}

}  // namespace
}  // namespace navlet::cli

namespace {

// A reader that outruns its writer by the whole ring: the newest are
// dropped and counted, what was handed over comes out in order, and the
// ring takes items again once emptied.
TEST(HandOver, DropsAndCountsWhatDoesNotFit) {
    // With room for three, 4 and 5 are refused and the older items stay.
    navlet::cli::HandOver<int> queue(3);
    for (int k = 1; k <= 5; ++k)
        queue.push(k);
    EXPECT_EQ(queue.dropped(), 2u);
    EXPECT_EQ(queue.take(std::chrono::milliseconds(0)), (std::vector<int>{1, 2, 3}));
    // The ring was emptied, so 6 to 8 fit and only 9 is dropped. The counter is not reset by take:
    // 2 + 1 = 3.
    for (int k = 6; k <= 9; ++k)
        queue.push(k);
    EXPECT_EQ(queue.take(std::chrono::milliseconds(0)), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(queue.dropped(), 3u);
    EXPECT_TRUE(queue.take(std::chrono::milliseconds(0)).empty());
}

}  // namespace

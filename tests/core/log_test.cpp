// SPDX-License-Identifier: MIT
// The emission rule: one standard-error line per message, or the installed
// logger instead.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "faults.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/sim_transport.hpp"
#include "stderr_capture.hpp"

using namespace navletlib;

namespace {

using Record = std::pair<LogLevel, std::string>;

// The returned logger keeps a reference to the vector, so the vector must exist for as long as
// messages can arrive.
BNO055::Logger recorder(std::vector<Record>& into) {
    return [&into](LogLevel level, std::string_view text) {
        into.emplace_back(level, std::string(text));
    };
}

/// A device on a virtual chip.
BNO055 onChip(const std::shared_ptr<navletsim::VirtualChip>& chip) {
    return BNO055(std::make_unique<navletsim::SimTransport>(chip));
}

/// Logs one error without touching the bus; returns its text.
std::string logError(BNO055& device, const std::string& path) {
    // The missing file makes the load fail before any bus traffic. The returned text is the bare
    // message; the prefix and level appear only on standard error.
    EXPECT_FALSE(device.loadCalibrationFile(path));
    return "Failed to open calibration file for reading: " + path;
}

TEST(Log, StandardErrorLineByteForByte) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    BNO055 device = onChip(chip);
    // Only one read is refused, so the retry succeeds and the output holds a single warning and no
    // permanent failure.
    chip->injectFault(support::refusal(navletsim::Match::Reads, 1));
    StderrCapture capture;
    EXPECT_TRUE(device.getTemperatureNoexcept());  // one refused attempt, a warning
    logError(device, "/nonexistent/navlet.cal");
    ASSERT_TRUE(device.startRawAsyncReading(1.0, nullptr));
    // Stopping comes before the captured text is read, so that the thread's closing line is
    // included.
    device.stopRawAsyncReading();
    EXPECT_EQ(capture.text(),
              "[navletlib::BNO055] [WARNING] I2C/UART read failed, retrying...\n"
              "[navletlib::BNO055] [ERROR] Failed to open calibration file for reading: "
              "/nonexistent/navlet.cal\n"
              "[navletlib::BNO055] [INFO] Starting background raw async reading thread...\n"
              "[navletlib::BNO055] [INFO] Background raw async reading thread stopped.\n");
}

TEST(Log, LoggerReplacesStandardErrorAndCanBeRemoved) {
    BNO055 device = onChip(std::make_shared<navletsim::VirtualChip>());
    std::vector<Record> first, second;
    device.setLogger(recorder(first));
    device.setLogger(recorder(second));  // replaces, never both
    std::string text;
    {
        // The inner scope ends this capture before a second one begins further down.
        StderrCapture capture;
        text = logError(device, "/nonexistent/first.cal");
        EXPECT_EQ(capture.text(), "");
    }
    // Empty although it was installed first: the second logger took its place before any message
    // was sent.
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], Record(LogLevel::Error, text));

    // An empty function removes the logger. The next error must then reach standard error, while
    // the old record stays at one entry.
    device.setLogger({});  // removal: back to standard error
    StderrCapture capture;
    text = logError(device, "/nonexistent/back.cal");
    EXPECT_EQ(capture.text(), "[navletlib::BNO055] [ERROR] " + text + "\n");
    EXPECT_EQ(second.size(), 1u);
}

TEST(Log, LoggersArePerDeviceAndMoveWithTheDevice) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    BNO055 withLogger = onChip(chip);
    // Both devices use the same chip, so the separate outputs show that a logger belongs to the
    // device handle and not to the chip.
    BNO055 without = onChip(chip);
    std::vector<Record> seen;
    withLogger.setLogger(recorder(seen));

    StderrCapture capture;
    const std::string other = logError(without, "/nonexistent/other.cal");
    BNO055 moved(std::move(withLogger));
    const std::string mine = logError(moved, "/nonexistent/moved.cal");
    // Only the device without a logger wrote here; the moved device's error went to the recorder
    // that came with it.
    EXPECT_EQ(capture.text(), "[navletlib::BNO055] [ERROR] " + other + "\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], Record(LogLevel::Error, mine));
}

}  // namespace

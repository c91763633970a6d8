// The emission rule: one standard-error line per message, or the installed
// logger instead.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/impl.hpp"
#include "private_record.hpp"
#include "stderr_capture.hpp"

using namespace navletlib;

namespace {

using Record = std::pair<LogLevel, std::string>;

BNO055::Logger recorder(std::vector<Record>& into) {
    return [&into](LogLevel level, std::string_view text) {
        into.emplace_back(level, std::string(text));
    };
}

TEST(Log, StandardErrorLineByteForByte) {
    BNO055 device(0x28, "/dev/i2c-1");
    auto& impl = support::record(device);
    StderrCapture capture;
    impl.log(LogLevel::Warning, "I2C/UART read failed, retrying...");
    impl.log(LogLevel::Error, "I2C/UART read failed permanently");
    impl.log(LogLevel::Info, "Failed to open I2C device: /dev/i2c-9");
    EXPECT_EQ(capture.text(),
              "[navletlib::BNO055] [WARNING] I2C/UART read failed, retrying...\n"
              "[navletlib::BNO055] [ERROR] I2C/UART read failed permanently\n"
              "[navletlib::BNO055] [INFO] Failed to open I2C device: /dev/i2c-9\n");
}

TEST(Log, LoggerReplacesStandardErrorAndCanBeRemoved) {
    BNO055 device(0x28, "/dev/i2c-1");
    auto& impl = support::record(device);
    std::vector<Record> first, second;
    device.setLogger(recorder(first));
    device.setLogger(recorder(second));  // replaces, never both
    {
        StderrCapture capture;
        impl.log(LogLevel::Error, "Failed to open I2C device: /dev/i2c-1");
        EXPECT_EQ(capture.text(), "");
    }
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], Record(LogLevel::Error, "Failed to open I2C device: /dev/i2c-1"));

    device.setLogger({});  // removal: back to standard error
    StderrCapture capture;
    impl.log(LogLevel::Info, "back on stderr");
    EXPECT_EQ(capture.text(), "[navletlib::BNO055] [INFO] back on stderr\n");
    EXPECT_EQ(second.size(), 1u);
}

TEST(Log, LoggersArePerDeviceAndMoveWithTheDevice) {
    BNO055 withLogger(0x28, "/dev/i2c-1");
    BNO055 without(0x29, "/dev/i2c-1");
    std::vector<Record> seen;
    withLogger.setLogger(recorder(seen));

    StderrCapture capture;
    support::record(without).log(LogLevel::Warning, "other device");
    BNO055 moved(std::move(withLogger));
    support::record(moved).log(LogLevel::Info, "moved device");
    EXPECT_EQ(capture.text(), "[navletlib::BNO055] [WARNING] other device\n");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], Record(LogLevel::Info, "moved device"));
}

}  // namespace

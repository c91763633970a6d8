// What the C create functions put inside a handle: the bus, its path (the
// defaults for a null path), and the serial settings, with nothing opened.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "capi/handle.hpp"
#include "driver/impl.hpp"
#include "navlet.h"
#include "private_record.hpp"

namespace {

struct HandleDeleter {
    void operator()(bno055_device* h) const { bno055_destroy(h); }
};
using Handle = std::unique_ptr<bno055_device, HandleDeleter>;

TEST(CHandle, I2cDefaultsToTheFirstBusAndKeepsItsOwnCopyOfThePath) {
    Handle byDefault(bno055_create_i2c(0x28, nullptr));
    ASSERT_NE(byDefault, nullptr);
    const auto& d = support::record(byDefault->device);
    EXPECT_FALSE(d.useUart);
    EXPECT_EQ(d.i2cDevice, "/dev/i2c-1");
    EXPECT_EQ(d.i2cAddress, 0x28);
    EXPECT_EQ(d.fd, -1);

    char path[] = "/dev/i2c-7";
    Handle named(bno055_create_i2c(0x29, path));
    std::memset(path, 'x', sizeof path - 1);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(support::record(named->device).i2cDevice, "/dev/i2c-7");
    EXPECT_EQ(support::record(named->device).i2cAddress, 0x29);
}

struct UartCase {
    const char* name;
    const char* path;
    int baud;
    const char* wantPath;
};

class CHandleUart : public testing::TestWithParam<UartCase> {};

TEST_P(CHandleUart, TakesTheBaudRateAsPassedWithFixedTimeoutAndLatency) {
    const UartCase& c = GetParam();
    Handle h(bno055_create_uart(c.path, c.baud));
    ASSERT_NE(h, nullptr);
    const auto& d = support::record(h->device);
    EXPECT_TRUE(d.useUart);
    EXPECT_EQ(d.uartDevice, c.wantPath);
    EXPECT_EQ(d.baudRate, c.baud);
    EXPECT_EQ(d.uartTimeoutSec, 0.1);
    EXPECT_FALSE(d.lowLatency);
    EXPECT_EQ(d.fd, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CHandleUart,
                         testing::Values(UartCase{"DefaultPort", nullptr, 115200, "/dev/ttyUSB0"},
                                         UartCase{"Baud9600", "/dev/ttyS3", 9600, "/dev/ttyS3"},
                                         // not a rate the bus uses: still stored as given
                                         UartCase{"Baud57600", "/dev/ttyS3", 57600, "/dev/ttyS3"},
                                         UartCase{"NegativeBaud", nullptr, -1, "/dev/ttyUSB0"}),
                         [](const testing::TestParamInfo<UartCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

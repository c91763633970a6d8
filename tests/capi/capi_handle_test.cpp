// SPDX-License-Identifier: MIT
// What the C create functions hand to the device: the bus, its path (the
// defaults for a null path) and the serial settings, as the virtual chip
// behind that path sees them; nothing is opened before the first use.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capi/handle.hpp"
#include "cases.hpp"
#include "log_sink.hpp"
#include "navlet.h"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/uart_responder.hpp"
#include "paths.hpp"
#include "private_record.hpp"

namespace {

struct HandleDeleter {
    void operator()(bno055_device* h) const { bno055_destroy(h); }
};
using Handle = std::unique_ptr<bno055_device, HandleDeleter>;

/// The bus the chip saw the device's first transaction on, once it has read.
void expectReadOn(bno055_device* h, const navletsim::VirtualChip& chip, navletsim::Bus bus) {
    EXPECT_TRUE(chip.log().empty()) << "nothing opened or sent before the first use";
    std::int8_t temperature = 0;
    EXPECT_TRUE(bno055_get_temperature(h, &temperature));
    const auto log = chip.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().bus, bus);
}

TEST(CHandle, I2cTakesTheAddressAndKeepsItsOwnCopyOfThePath) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    const navletsim::fakedev::I2cRegistration bus(support::uniquePath("/dev/i2c-navlet-capi"), chip,
                                                  0x29);
    std::vector<char> path(bus.path().begin(), bus.path().end());
    path.push_back('\0');
    Handle h(bno055_create_i2c(0x29, path.data()));
    std::fill(path.begin(), path.end() - 1, 'x');
    ASSERT_NE(h, nullptr);
    expectReadOn(h.get(), *chip, navletsim::Bus::I2C);
}

TEST(CHandle, I2cWithoutAPathUsesTheFirstBus) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    const navletsim::fakedev::I2cRegistration bus("/dev/i2c-1", chip, 0x28);  // the fake's
    Handle h(bno055_create_i2c(0x28, nullptr));
    ASSERT_NE(h, nullptr);
    expectReadOn(h.get(), *chip, navletsim::Bus::I2C);
}

struct UartCase {
    const char* name;
    int baud;       ///< as passed to the create function
    unsigned line;  ///< the rate the port then runs at
};

class CHandleUart : public testing::TestWithParam<UartCase> {};

TEST_P(CHandleUart, RunsThePortAtTheRateAsPassedWithoutLowLatency) {
    const UartCase& c = GetParam();
    auto chip = std::make_shared<navletsim::VirtualChip>();
    navletsim::UartOptions options;
    options.baud = c.line;  // answers only a terminal set to this rate
    navletsim::UartResponder port(chip, options);
    Handle h(bno055_create_uart(port.slavePath().c_str(), c.baud));
    ASSERT_NE(h, nullptr);
    support::LogSink log;
    h->device.setLogger(log.logger());
    expectReadOn(h.get(), *chip, navletsim::Bus::UART);
    EXPECT_EQ(port.unheardBytes(), 0u);
    EXPECT_TRUE(log.entries().empty()) << "no low-latency switch, no retry";
}

INSTANTIATE_TEST_SUITE_P(Cases, CHandleUart,
                         testing::Values(UartCase{"Baud9600", 9600, 9600},
                                         UartCase{"Baud115200", 115200, 115200},
                                         // not a rate the bus uses: the default line rate
                                         UartCase{"Baud57600", 57600, 115200},
                                         UartCase{"NegativeBaud", -1, 115200}),
                         support::CaseName{});

TEST(CHandle, UartWithoutAPathNamesTheFirstUsbPortWithFixedTimeout) {
    // The default port is a host device no test may open, and the response
    // time-out shows from outside only as an upper bound on a failing read:
    // both are read from the record.
    Handle h(bno055_create_uart(nullptr, -1));
    ASSERT_NE(h, nullptr);
    const auto& d = support::record(h->device);
    EXPECT_TRUE(d.useUart);
    EXPECT_EQ(d.uartDevice, "/dev/ttyUSB0");
    EXPECT_EQ(d.baudRate, -1);
    EXPECT_EQ(d.uartTimeoutSec, 0.1);
    EXPECT_FALSE(d.lowLatency);
    EXPECT_EQ(d.fd, -1);
}

TEST(CHandle, AFailedOpenGivesTheSystemsReasonAfterItsMessage) {
    // A C caller sees the log on standard error only.
    const support::TempDir dir;
    const std::string path = dir.path().string();  // a folder: no I2C device
    Handle h(bno055_create_i2c(0x28, path.c_str()));
    ASSERT_NE(h, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bno055_begin(h.get(), 0x0C));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[navletlib::BNO055] [ERROR] Failed to open I2C device: " + path +
                       "\n[navletlib::BNO055] [ERROR] " + path + ": Is a directory (EISDIR)\n"),
              std::string::npos)
        << err;
}

}  // namespace

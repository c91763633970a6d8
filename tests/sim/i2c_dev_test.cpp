// SPDX-License-Identifier: MIT
// The emulated i2c-dev device as programs other than the library use it:
// the ioctl options, the limits the kernel enforces, no SMBus commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navletsim/fakedev.hpp"
#include "navletsim/navletsim.h"
#include "paths.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;

namespace {

// Makes the kernel's i2c-dev calls on an emulated device and checks the replies, the errno values
// and the time transfers take. The fixture registers a new VirtualChip at 0x28, opens its path and
// binds the address, so a test starts with a working descriptor. Effects on the chip are checked
// from behind, through regs() or the chip's log. The BusTime suite reuses the fixture, each case
// bringing a transfer and its length in bits.
struct I2cDev : ::testing::Test {
    std::shared_ptr<VirtualChip> chip = std::make_shared<VirtualChip>();
    fakedev::I2cRegistration reg{support::uniquePath("/dev/i2c-navletsim-dev"), chip, 0x28};
    int fd = -1;

    void SetUp() override {
        fd = ::open(reg.path().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x28), 0);
    }
    void TearDown() override {
        if (fd >= 0)
            ::close(fd);
    }

    // Peeks page 0 of the chip without using the descriptor, so it shows the contents even when
    // the device refuses a call.
    Bytes regs(std::uint8_t from, std::size_t n) {
        Bytes out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(
                static_cast<std::uint8_t>(chip->peek(0, static_cast<std::uint8_t>(from + i))));
        return out;
    }
};

}  // namespace

TEST_F(I2cDev, AdvertisesPlainI2cAndRefusesSmbusCommands) {
    unsigned long funcs = 0;
    ASSERT_EQ(::ioctl(fd, I2C_FUNCS, &funcs), 0);
    EXPECT_EQ(funcs, static_cast<unsigned long>(I2C_FUNC_I2C));
    i2c_smbus_data data{};
    data.byte = 0x5A;
    // Taken first so that a command which reports failure but still writes the register would be
    // noticed.
    const Bytes before = regs(chipreg::OFFSETS, 1);
    i2c_smbus_ioctl_data args{I2C_SMBUS_WRITE, chipreg::OFFSETS, I2C_SMBUS_BYTE_DATA, &data};
    errno = 0;
    EXPECT_EQ(::ioctl(fd, I2C_SMBUS, &args), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_EQ(regs(chipreg::OFFSETS, 1), before);
}

TEST_F(I2cDev, TenBitAndPecOptionsOffKeepTheDeviceWorking) {
    // 0x150 is above 0x7F, the highest 7-bit address, so it must be refused until I2C_TENBIT is
    // on.
    EXPECT_EQ(::ioctl(fd, I2C_SLAVE, 0x150), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(::ioctl(fd, I2C_TENBIT, 1), 0);
    EXPECT_EQ(::ioctl(fd, I2C_SLAVE, 0x150), 0) << "10-bit addresses bind once asked for";
    ASSERT_EQ(::ioctl(fd, I2C_TENBIT, 0), 0);
    ASSERT_EQ(::ioctl(fd, I2C_PEC, 1), 0);
    ASSERT_EQ(::ioctl(fd, I2C_PEC, 0), 0);
    // The descriptor is still bound to 0x150, so it has to be bound to the chip again before the
    // read below.
    ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x28), 0);
    std::uint8_t id = 0;
    const std::uint8_t r = chipreg::CHIP_ID;
    // The written byte sets the register pointer and the read starts from there.
    ASSERT_EQ(::write(fd, &r, 1), 1);
    ASSERT_EQ(::read(fd, &id, 1), 1);
    EXPECT_EQ(id, 0xA0);
}

TEST_F(I2cDev, CombinedTransferLimits) {
    std::uint8_t r = 0;
    std::vector<std::uint8_t> big(8193);
    i2c_msg one[2] = {{0x28, 0, 1, &r}, {0x28, I2C_M_RD, 8193, big.data()}};
    // Each message is valid by itself, so the count alone, one over the maximum, must cause the
    // refusal.
    std::vector<i2c_msg> many(I2C_RDWR_IOCTL_MAX_MSGS + 1, i2c_msg{0x28, 0, 1, &r});
    struct Case {
        const char* name;
        i2c_rdwr_ioctl_data data;
    };
    for (const Case& c : {Case{"no messages", {one, 0}}, Case{"null messages", {nullptr, 1}},
                          Case{"too many messages", {many.data(), I2C_RDWR_IOCTL_MAX_MSGS + 1}},
                          Case{"message over 8192 bytes", {one, 2}}}) {
        i2c_rdwr_ioctl_data d = c.data;
        errno = 0;
        EXPECT_EQ(::ioctl(fd, I2C_RDWR, &d), -1) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
    }
    // Even the valid first message of the oversized pair must not reach the chip: the limits are
    // checked before any transfer starts.
    EXPECT_EQ(chip->logSize(), 0u);
}

namespace {

struct BusTimeCase {
    const char* name;
    // A byte takes 9 bits, 8 of data and one acknowledge; start, repeated start and stop count as
    // one each.
    unsigned bits;  // on the wire, start and stop included
    std::function<bool(I2cDev&)> transfer;
};

class BusTime : public I2cDev, public ::testing::WithParamInterface<BusTimeCase> {};

}  // namespace

TEST_P(BusTime, TransferHoldsTheCallerForItsBitTimes) {
    const BusTimeCase& c = GetParam();
    ASSERT_EQ(navletsim_i2c_set_bus_clock(reg.path().c_str(), 100'000), 0);
    constexpr int kTransfers = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTransfers; ++i)
        ASSERT_TRUE(c.transfer(*this)) << std::strerror(errno);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // At 100 kHz a bit lasts 10 us, so the 435 bits of AllOutputsRead need 4.35 ms, or 43.5 ms for
    // ten transfers. There is no upper bound because a loaded machine can add delay.
    EXPECT_GE(elapsed, std::chrono::microseconds(10) * c.bits * kTransfers);
}

// Combined transfers: start, address+W, register, repeated start, address+R,
// data, stop.
INSTANTIATE_TEST_SUITE_P(
    Transfers, BusTime,
    ::testing::Values(
        BusTimeCase{"AllOutputsRead", 1 + 9 + 9 + 1 + 9 + 45 * 9 + 1,
                    [](I2cDev& t) {
                        std::uint8_t r = chipreg::ACC_DATA, out[45];
                        i2c_msg msgs[2] = {{0x28, 0, 1, &r}, {0x28, I2C_M_RD, 45, out}};
                        i2c_rdwr_ioctl_data data{msgs, 2};
                        // I2C_RDWR returns the number of messages carried out, so 2 means both.
                        return ::ioctl(t.fd, I2C_RDWR, &data) == 2;
                    }},
        BusTimeCase{"RegisterWrite", 1 + 9 + 9 + 9 + 1,
                    [](I2cDev& t) {
                        const std::uint8_t w[2] = {chipreg::UNIT_SEL, 0};
                        return ::write(t.fd, w, 2) == 2;
                    }},
        BusTimeCase{"PlainRead", 1 + 9 + 22 * 9 + 1,
                    [](I2cDev& t) {
                        // No register is sent first, so there is one address byte and 22 data
                        // bytes: 209 bits.
                        std::uint8_t out[22];
                        return ::read(t.fd, out, 22) == 22;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The emulated i2c-dev device as programs other than the library use it:
// SMBus commands, the ioctl options and the limits the kernel enforces.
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

    int smbus(char readWrite, std::uint8_t command, int size, i2c_smbus_data* data) {
        i2c_smbus_ioctl_data args{static_cast<std::uint8_t>(readWrite), command,
                                  static_cast<std::uint32_t>(size), data};
        return ::ioctl(fd, I2C_SMBUS, &args);
    }
    Bytes regs(std::uint8_t from, std::size_t n) {
        Bytes out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(
                static_cast<std::uint8_t>(chip->peek(0, static_cast<std::uint8_t>(from + i))));
        return out;
    }
};

struct SmbusCase {
    const char* name;
    char readWrite;
    std::uint8_t command;
    int size;
    Bytes in;     // the data union's first bytes as passed
    Bytes out;    // its first bytes afterwards (reads)
    Bytes after;  // the chip's registers from `command` afterwards (writes)
};

class Smbus : public I2cDev, public ::testing::WithParamInterface<SmbusCase> {};

}  // namespace

TEST_P(Smbus, CommandReachesTheChipAsTheKernelEmulatesIt) {
    const SmbusCase& c = GetParam();
    i2c_smbus_data data{};
    if (!c.in.empty()) {
        std::memcpy(&data, c.in.data(), c.in.size());
    }
    ASSERT_EQ(smbus(c.readWrite, c.command, c.size, &data), 0) << std::strerror(errno);
    EXPECT_EQ(Bytes(data.block, data.block + c.out.size()), c.out);
    EXPECT_EQ(regs(c.command, c.after.size()), c.after);
}

// Identity registers from 0: A0 FB 32 0F. The word union is little-endian
// on every target the library supports.
INSTANTIATE_TEST_SUITE_P(
    Commands, Smbus,
    ::testing::Values(
        SmbusCase{
            "ReadByteData", I2C_SMBUS_READ, chipreg::CHIP_ID, I2C_SMBUS_BYTE_DATA, {}, {0xA0}, {}},
        SmbusCase{"WriteByteData",
                  I2C_SMBUS_WRITE,
                  chipreg::UNIT_SEL,
                  I2C_SMBUS_BYTE_DATA,
                  {0x06},
                  {},
                  {0x06}},
        SmbusCase{"ReadWordData",
                  I2C_SMBUS_READ,
                  chipreg::CHIP_ID,
                  I2C_SMBUS_WORD_DATA,
                  {},
                  {0xA0, 0xFB},
                  {}},
        SmbusCase{"WriteWordData",
                  I2C_SMBUS_WRITE,
                  chipreg::OFFSETS,
                  I2C_SMBUS_WORD_DATA,
                  {0x34, 0x12},
                  {},
                  {0x34, 0x12}},
        SmbusCase{"ProcCall",
                  I2C_SMBUS_WRITE,
                  chipreg::OFFSETS,
                  I2C_SMBUS_PROC_CALL,
                  {0x34, 0x12},
                  {0x34, 0x12},
                  {0x34, 0x12}},
        SmbusCase{"ReadI2cBlock",
                  I2C_SMBUS_READ,
                  chipreg::CHIP_ID,
                  I2C_SMBUS_I2C_BLOCK_DATA,
                  {3},
                  {3, 0xA0, 0xFB, 0x32},
                  {}},
        SmbusCase{"ReadI2cBlockOldStyle",
                  I2C_SMBUS_READ,
                  chipreg::CHIP_ID,
                  I2C_SMBUS_I2C_BLOCK_BROKEN,
                  {},
                  {32, 0xA0, 0xFB, 0x32, 0x0F},
                  {}},
        SmbusCase{"WriteI2cBlock",
                  I2C_SMBUS_WRITE,
                  chipreg::OFFSETS,
                  I2C_SMBUS_I2C_BLOCK_DATA,
                  {3, 1, 2, 3},
                  {},
                  {1, 2, 3, 0}},
        SmbusCase{"WriteBlockSendsTheCount",
                  I2C_SMBUS_WRITE,
                  chipreg::OFFSETS,
                  I2C_SMBUS_BLOCK_DATA,
                  {2, 7, 8},
                  {},
                  {2, 7, 8}},
        SmbusCase{"Quick", I2C_SMBUS_WRITE, chipreg::OFFSETS, I2C_SMBUS_QUICK, {}, {}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(I2cDev, AdvertisesAndServesByteCommandsOnTheRegisterPointer) {
    unsigned long funcs = 0;
    ASSERT_EQ(::ioctl(fd, I2C_FUNCS, &funcs), 0);
    EXPECT_EQ(funcs, static_cast<unsigned long>(I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL));
    EXPECT_EQ(funcs & (I2C_FUNC_10BIT_ADDR | I2C_FUNC_SMBUS_READ_BLOCK_DATA), 0u);

    // A byte write moves the pointer; byte reads continue from it.
    ASSERT_EQ(smbus(I2C_SMBUS_WRITE, 1, I2C_SMBUS_BYTE, nullptr), 0);
    i2c_smbus_data data{};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data), 0);
    EXPECT_EQ(data.byte, 0xFB);
}

struct RefusalCase {
    const char* name;
    char readWrite;
    int size;
    bool withData;
    std::uint8_t block0;
    unsigned long option;  // ioctl set to 1 first (0: none)
    long address;
    int expectedErrno;
};

class SmbusRefusal : public I2cDev, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SmbusRefusal, FailsWithTheKernelsErrnoAndTouchesNothing) {
    const RefusalCase& c = GetParam();
    if (c.option != 0) {
        ASSERT_EQ(::ioctl(fd, c.option, 1), 0);
    }
    ASSERT_EQ(::ioctl(fd, I2C_SLAVE, c.address), 0);
    i2c_smbus_data data{};
    data.block[0] = c.block0;
    const Bytes before = regs(chipreg::OFFSETS, 4);
    errno = 0;
    EXPECT_EQ(smbus(c.readWrite, chipreg::OFFSETS, c.size, c.withData ? &data : nullptr), -1);
    EXPECT_EQ(errno, c.expectedErrno);
    EXPECT_EQ(data.block[0], c.block0) << "the caller's data is left alone";
    EXPECT_EQ(regs(chipreg::OFFSETS, 4), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SmbusRefusal,
    ::testing::Values(
        RefusalCase{"UnknownSize", I2C_SMBUS_READ, 9, true, 0, 0, 0x28, EINVAL},
        RefusalCase{"UnknownDirection", 2, I2C_SMBUS_BYTE_DATA, true, 0, 0, 0x28, EINVAL},
        RefusalCase{"NoData", I2C_SMBUS_READ, I2C_SMBUS_BYTE_DATA, false, 0, 0, 0x28, EINVAL},
        RefusalCase{"BlockOver32", I2C_SMBUS_WRITE, I2C_SMBUS_I2C_BLOCK_DATA, true, 33, 0, 0x28,
                    EINVAL},
        RefusalCase{"CountedBlockRead", I2C_SMBUS_READ, I2C_SMBUS_BLOCK_DATA, true, 0, 0, 0x28,
                    EOPNOTSUPP},
        RefusalCase{"WrongAddress", I2C_SMBUS_WRITE, I2C_SMBUS_BYTE_DATA, true, 5, 0, 0x29,
                    EREMOTEIO},
        RefusalCase{"TenBitAddressing", I2C_SMBUS_WRITE, I2C_SMBUS_BYTE_DATA, true, 5, I2C_TENBIT,
                    0x28, EOPNOTSUPP},
        // The chip sends no packet error code: the byte after the data is the
        // next register, which does not match.
        RefusalCase{"PecOnAChipWithoutIt", I2C_SMBUS_READ, I2C_SMBUS_WORD_DATA, true, 0x11, I2C_PEC,
                    0x28, EBADMSG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(I2cDev, TenBitAndPecOptionsOffKeepTheDeviceWorking) {
    EXPECT_EQ(::ioctl(fd, I2C_SLAVE, 0x150), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(::ioctl(fd, I2C_TENBIT, 1), 0);
    EXPECT_EQ(::ioctl(fd, I2C_SLAVE, 0x150), 0) << "10-bit addresses bind once asked for";
    ASSERT_EQ(::ioctl(fd, I2C_TENBIT, 0), 0);
    ASSERT_EQ(::ioctl(fd, I2C_PEC, 1), 0);
    ASSERT_EQ(::ioctl(fd, I2C_PEC, 0), 0);
    ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x28), 0);
    i2c_smbus_data data{};
    ASSERT_EQ(smbus(I2C_SMBUS_READ, chipreg::CHIP_ID, I2C_SMBUS_BYTE_DATA, &data), 0);
    EXPECT_EQ(data.byte, 0xA0);
    std::uint8_t id = 0;
    const std::uint8_t r = chipreg::CHIP_ID;
    ASSERT_EQ(::write(fd, &r, 1), 1);
    ASSERT_EQ(::read(fd, &id, 1), 1);
    EXPECT_EQ(id, 0xA0);
}

TEST_F(I2cDev, CombinedTransferLimits) {
    std::uint8_t r = 0;
    std::vector<std::uint8_t> big(8193);
    i2c_msg one[2] = {{0x28, 0, 1, &r}, {0x28, I2C_M_RD, 8193, big.data()}};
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
    EXPECT_EQ(chip->logSize(), 0u);
}

namespace {

struct BusTimeCase {
    const char* name;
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
                        return ::ioctl(t.fd, I2C_RDWR, &data) == 2;
                    }},
        BusTimeCase{"RegisterWrite", 1 + 9 + 9 + 9 + 1,
                    [](I2cDev& t) {
                        const std::uint8_t w[2] = {chipreg::UNIT_SEL, 0};
                        return ::write(t.fd, w, 2) == 2;
                    }},
        BusTimeCase{"PlainRead", 1 + 9 + 22 * 9 + 1,
                    [](I2cDev& t) {
                        std::uint8_t out[22];
                        return ::read(t.fd, out, 22) == 22;
                    }},
        BusTimeCase{"SmbusReadWord", 1 + 9 + 9 + 1 + 9 + 2 * 9 + 1,
                    [](I2cDev& t) {
                        i2c_smbus_data data{};
                        return t.smbus(I2C_SMBUS_READ, chipreg::CHIP_ID, I2C_SMBUS_WORD_DATA,
                                       &data) == 0;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

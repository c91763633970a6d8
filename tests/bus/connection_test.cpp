// Opening and closing each bus: serial port settings, the failure table of
// the opening, and what an I2C transaction looks like on the device.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bus_rig.hpp"

namespace bustest {
namespace {

using navletsim::Direction;

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) {
            ++n;
        }
        ::closedir(d);
    }
    return n;
}

/// A regular file: opens fine, but is neither a terminal nor an I2C adapter.
class PlainFile {
public:
    PlainFile() {
        char name[] = "/tmp/navlet-plain-XXXXXX";
        const int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        ::close(fd);
        path = name;
    }
    ~PlainFile() { std::remove(path.c_str()); }
    std::string path;
};

TEST(Open, OpenBusIsNotReopened) {
    Rig rig(Bus::Transport);
    auto& impl = rig.impl();
    ASSERT_TRUE(impl.open_i2c());
    ASSERT_TRUE(impl.open_i2c());
    EXPECT_EQ(rig.probe->opens.load(), 1);
    EXPECT_EQ(impl.fd, BNO055::Impl::TRANSPORT_OPEN);

    Rig i2c(Bus::I2C);
    ASSERT_TRUE(i2c.impl().open_i2c());
    const int fd = i2c.impl().fd;
    const int before = openDescriptors();
    ASSERT_TRUE(i2c.impl().open_i2c());
    EXPECT_EQ(i2c.impl().fd, fd);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(Open, TransportThatFailsToOpenLeavesTheBusClosedSilently) {
    Rig rig(Bus::Transport);
    rig.probe->failOpens = 1;
    EXPECT_FALSE(rig.impl().open_i2c());
    EXPECT_EQ(rig.impl().fd, -1);
    EXPECT_TRUE(rig.messages().empty());
    EXPECT_EQ(rig.probe->operations.load(), 0);
    EXPECT_EQ(rig.probe->closes.load(), 0);
}

// A zero byte inside a device path would make the system open the part
// before it, here a working device: such a path names no device at all.
class ZeroBytePath : public testing::TestWithParam<Bus> {};

TEST_P(ZeroBytePath, ADevicePathWithAZeroByteInsideNamesNoDevice) {
    const Bus kind = GetParam();
    Rig rig(kind);
    const std::string path = rig.path + std::string(1, '\0') + "-x";
    std::unique_ptr<BNO055> device;
    std::string message;
    if (kind == Bus::UART) {
        BNO055::UARTConfig config;
        config.device = path;
        config.timeout_sec = kUartTimeoutSec;
        device = std::make_unique<BNO055>(config);
        message = "Failed to open UART port: " + path;
    } else {
        device = std::make_unique<BNO055>(0x28, path);
        message = "Failed to open I2C device: " + path;
    }
    std::vector<Message> seen;
    device->setLogger([&](LogLevel level, std::string_view text) {
        seen.push_back({level, std::string(text), false});
    });
    auto& impl = support::record(*device);
    EXPECT_FALSE(impl.open_i2c());
    EXPECT_EQ(impl.fd, -1);
    EXPECT_EQ(seen, (std::vector<Message>{{LogLevel::Error, message, false}}));
    EXPECT_TRUE(rig.impl().open_i2c()) << "the part before the zero byte is a working device";
}

INSTANTIATE_TEST_SUITE_P(Open, ZeroBytePath, testing::Values(Bus::I2C, Bus::UART),
                         support::busParamName);

TEST(Open, FailureTableOfTheDescriptorBuses) {
    PlainFile plain;
    struct Row {
        const char* name;
        bool uart;
        std::string path;
        std::vector<Message> messages;
    };
    const std::string missing = "/dev/navlet-no-such-device-" + std::to_string(::getpid());
    const Row rows[] = {
        {"missing I2C device",
         false,
         missing,
         {{LogLevel::Error, "Failed to open I2C device: " + missing, false}}},
        {"I2C_SLAVE refused",
         false,
         plain.path,
         {{LogLevel::Error, "Failed to set I2C slave address", false}}},
        {"missing serial port",
         true,
         missing,
         {{LogLevel::Error, "Failed to open UART port: " + missing, false}}},
        {"not a terminal", true, plain.path, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Message> seen;
        std::unique_ptr<BNO055> device;
        if (row.uart) {
            BNO055::UARTConfig config;
            config.device = row.path;
            device = std::make_unique<BNO055>(config);
        } else {
            device = std::make_unique<BNO055>(0x28, row.path);
        }
        device->setLogger([&](LogLevel level, std::string_view text) {
            seen.push_back({level, std::string(text), false});
        });
        auto& impl = support::record(*device);
        const int before = openDescriptors();
        EXPECT_FALSE(impl.open_i2c());
        EXPECT_EQ(impl.fd, -1);
        EXPECT_EQ(openDescriptors(), before) << "a descriptor was left open";
        EXPECT_EQ(seen, row.messages);
        // The next access tries to open again, with the same message.
        EXPECT_FALSE(impl.open_i2c());
        EXPECT_EQ(seen.size(), 2 * row.messages.size());
    }
}

struct SerialRow {
    std::int32_t baud;
    double timeoutSec;
    speed_t speed;
    cc_t vtime;
};

class SerialSettings : public ::testing::TestWithParam<SerialRow> {};

TEST_P(SerialSettings, PortIsConfiguredRaw) {
    const SerialRow& row = GetParam();
    auto chip = std::make_shared<navletsim::VirtualChip>();
    navletsim::UartResponder responder(chip);
    BNO055::UARTConfig config;
    config.device = responder.slavePath();
    config.baud_rate = row.baud;
    config.timeout_sec = row.timeoutSec;
    BNO055 device(config);
    ASSERT_TRUE(support::record(device).open_i2c());

    // The settings belong to the terminal: read them through a descriptor of
    // our own.
    const int fd = ::open(responder.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetispeed(&tio), row.speed);
    EXPECT_EQ(::cfgetospeed(&tio), row.speed);
    EXPECT_EQ(tio.c_cc[VTIME], row.vtime);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_lflag, 0u);
    EXPECT_EQ(tio.c_oflag, 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IGNBRK | IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialSettings,
    ::testing::Values(SerialRow{115200, 0.1, B115200, 1}, SerialRow{9600, 0.05, B9600, 0},
                      SerialRow{57600, 0.1, B115200, 1}, SerialRow{0, 2.5, B115200, 25},
                      SerialRow{115200, 30.0, B115200, 255}, SerialRow{115200, -1.0, B115200, 0},
                      SerialRow{115200, std::nan(""), B115200, 0}));

// Every byte value survives the serial line in both directions: no software
// flow control, no line-end or signal translation.
TEST(Serial, AllByteValuesRoundTrip) {
    Rig rig(Bus::UART);
    auto& impl = rig.impl();
    for (int first = 0; first < 256; first += 22) {
        std::array<std::uint8_t, 22> block{};
        for (int i = 0; i < 22; ++i) {
            block[i] = static_cast<std::uint8_t>((first + i) & 0xFF);
        }
        impl.writeLen(0x55, block.data(), 22);  // the chip is in CONFIG after power-on
        std::array<std::uint8_t, 22> back{};
        ASSERT_TRUE(impl.readLen(0x55, back.data(), 22));
        EXPECT_EQ(back, block) << "from " << first;
    }
    EXPECT_EQ(rig.diagnostics().write_failures, 0u);
    EXPECT_EQ(rig.diagnostics().read_failures, 0u);
}

TEST(Serial, LowLatencyUnsupportedWarnsOncePerOpenAndWorks) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    navletsim::UartResponder responder(chip);
    BNO055::UARTConfig config;
    config.device = responder.slavePath();
    config.low_latency = true;
    BNO055 device(config);
    std::vector<Message> seen;
    device.setLogger([&](LogLevel level, std::string_view text) {
        seen.push_back({level, std::string(text), false});
    });
    auto& impl = support::record(device);
    const Message warning{LogLevel::Warning,
                          "Failed to enable UART Low Latency mode (TIOCGSERIAL failed).", false};

    ASSERT_TRUE(impl.open_i2c());
    std::uint8_t id = 0;
    EXPECT_TRUE(impl.read8(0x00, id));
    EXPECT_EQ(id, 0xA0);
    EXPECT_EQ(seen, std::vector<Message>{warning});
    impl.closeBus();
    ASSERT_TRUE(impl.open_i2c());
    EXPECT_EQ(seen, (std::vector<Message>{warning, warning}));
}

// One combined transaction per read, one plain write per register write, the
// chip's address bound once per open.
TEST(I2c, OneTransactionPerAccess) {
    Rig rig(Bus::I2C);
    auto& impl = rig.impl();
    ASSERT_TRUE(impl.open_i2c());
    rig.chip->clearLog();

    std::array<std::uint8_t, 45> window{};
    ASSERT_TRUE(impl.readLen(0x08, window.data(), 45));
    impl.write8(0x3B, 0x00);
    const std::array<std::uint8_t, 22> block{1, 2, 3};
    impl.writeLen(0x55, block.data(), 22);

    const auto log = rig.chip->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].bus, navletsim::Bus::I2C);
    EXPECT_EQ(log[0].dir, Direction::Read);
    EXPECT_EQ(log[0].reg, 0x08);
    EXPECT_EQ(log[0].length, 45u);
    EXPECT_EQ(log[1].dir, Direction::Write);
    EXPECT_EQ(log[1].reg, 0x3B);
    EXPECT_EQ(log[1].bytes, (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(log[2].dir, Direction::Write);
    EXPECT_EQ(log[2].reg, 0x55);
    EXPECT_EQ(log[2].length, 22u);
}

TEST(I2c, WrongAddressIsNotAcknowledged) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    const std::string path = support::uniquePath("/dev/i2c-navlet-bustest");
    navletsim::fakedev::I2cRegistration registration(path, chip, 0x28);
    BNO055 device(0x29, path);
    device.setLogger([](LogLevel, std::string_view) {});
    auto& impl = support::record(device);
    ASSERT_TRUE(impl.open_i2c());  // binding any address succeeds on i2c-dev
    std::array<std::uint8_t, 6> out{};
    EXPECT_FALSE(impl.readLen(0x08, out.data(), 6));
    EXPECT_EQ(device.getDiagnostics().read_failures, 6u);
    EXPECT_EQ(chip->logSize(), 0u) << "nothing reached the chip";
}

TEST(I2c, DeviceThatDisappearsAndComesBackIsReopened) {
    Rig rig(Bus::I2C);
    auto& impl = rig.impl();
    std::array<std::uint8_t, 6> out{};
    ASSERT_TRUE(impl.readLen(0x08, out.data(), 6));
    navletsim::fakedev::setI2cPresent(rig.path, false);
    EXPECT_FALSE(impl.readLen(0x08, out.data(), 6));
    navletsim::fakedev::setI2cPresent(rig.path, true);
    EXPECT_TRUE(impl.readLen(0x08, out.data(), 6));
}

}  // namespace
}  // namespace bustest

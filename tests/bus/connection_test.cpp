// SPDX-License-Identifier: MIT
// Opening and closing each bus: serial port settings, the failure table of
// the opening, and what an I2C transaction looks like on the device.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bus/open_failure.hpp"
#include "bus_rig.hpp"
#include "cases.hpp"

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

// The bus opens on the first access and stays open.
TEST(Open, OpenBusIsNotReopened) {
    Rig rig(Bus::Transport);
    ASSERT_TRUE(rig.device.getTemperatureNoexcept());
    ASSERT_TRUE(rig.device.getTemperatureNoexcept());
    EXPECT_EQ(rig.probe->opens.load(), 1);
    EXPECT_EQ(rig.probe->closes.load(), 0);

    Rig i2c(Bus::I2C);
    ASSERT_TRUE(i2c.device.getTemperatureNoexcept());
    const int before = openDescriptors();
    ASSERT_TRUE(i2c.device.getTemperatureNoexcept());
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(navletsim::fakedev::openFakeDescriptors(), 1);
}

// begin() opens the bus first and gives up at once when it cannot.
TEST(Open, TransportThatFailsToOpenLeavesTheBusClosedSilently) {
    Rig rig(Bus::Transport);
    rig.probe->failOpens = 1;
    EXPECT_FALSE(rig.device.begin());
    EXPECT_TRUE(rig.messages().empty());
    EXPECT_EQ(rig.probe->operations.load(), 0);
    EXPECT_EQ(rig.probe->closes.load(), 0);
    EXPECT_EQ(rig.chip->logSize(), 0u);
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
    const std::string reason = navletlib::openFailureReason(
        kind == Bus::UART ? navletlib::BusKind::UART : navletlib::BusKind::I2C, path, ENOENT);
    std::vector<Message> seen;
    device->setLogger([&](LogLevel level, std::string_view text) {
        seen.push_back({level, std::string(text), false});
    });
    EXPECT_FALSE(device->begin());
    EXPECT_EQ(seen, (std::vector<Message>{{LogLevel::Error, message, false},
                                          {LogLevel::Error, reason, false}}));
    EXPECT_EQ(rig.chip->logSize(), 0u);
    EXPECT_TRUE(rig.device.getTemperatureNoexcept())
        << "the part before the zero byte is a working device";
}

INSTANTIATE_TEST_SUITE_P(Open, ZeroBytePath, testing::Values(Bus::I2C, Bus::UART),
                         support::busParamName);

/// A device on the serial port or I2C device at `path`, its messages into `seen`.
std::unique_ptr<BNO055> deviceOn(bool uart, const std::string& path, std::vector<Message>& seen) {
    std::unique_ptr<BNO055> device;
    if (uart) {
        BNO055::UARTConfig config;
        config.device = path;
        device = std::make_unique<BNO055>(config);
    } else {
        device = std::make_unique<BNO055>(0x28, path);
    }
    device->setLogger([&seen](LogLevel level, std::string_view text) {
        seen.push_back({level, std::string(text), false});
    });
    return device;
}

/// A device path that cannot serve as its bus, and what opening it logs.
struct OpenFailure {
    const char* name;
    bool uart;
    bool plain;           ///< a regular file there; otherwise nothing
    const char* message;  ///< followed by the path; empty: none
};

class FailedOpen : public testing::TestWithParam<OpenFailure> {};

TEST_P(FailedOpen, LogsItsMessageLeavesNoDescriptorAndTriesAgainNextTime) {
    const OpenFailure& row = GetParam();
    PlainFile plain;
    const std::string path =
        row.plain ? plain.path : "/dev/navlet-no-such-device-" + std::to_string(::getpid());
    std::vector<Message> want;
    if (*row.message != '\0') {
        const bool withPath = std::string_view(row.message).ends_with(": ");
        want.push_back({LogLevel::Error, row.message + (withPath ? path : ""), false});
        if (withPath) {
            // The system's reason follows in a message of its own.
            want.push_back(
                {LogLevel::Error,
                 navletlib::openFailureReason(
                     row.uart ? navletlib::BusKind::UART : navletlib::BusKind::I2C, path, ENOENT),
                 false});
        }
    }
    std::vector<Message> seen;
    const auto device = deviceOn(row.uart, path, seen);
    const int before = openDescriptors();
    EXPECT_FALSE(device->begin());
    EXPECT_EQ(openDescriptors(), before) << "a descriptor was left open";
    EXPECT_EQ(seen, want);
    // The next access tries to open again, with the same message.
    EXPECT_FALSE(device->begin());
    EXPECT_EQ(seen.size(), 2 * want.size());
    EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Open, FailedOpen,
    testing::Values(OpenFailure{"MissingI2cDevice", false, false, "Failed to open I2C device: "},
                    OpenFailure{"I2cSlaveRefused", false, true, "Failed to set I2C slave address"},
                    OpenFailure{"MissingSerialPort", true, false, "Failed to open UART port: "},
                    OpenFailure{"NotATerminal", true, true, ""}),
    support::CaseName{});

/// Where a device cannot be opened, and what the system says about it.
struct OpenReason {
    const char* name;
    bool uart;
    const char* kind;    ///< "missing", "folder" or "node" (i2c-dev's major, no adapter)
    const char* reason;  ///< the system's words
    const char* advice;  ///< part of what the message says to do; empty: nothing
};

class OpenFailureReason : public testing::TestWithParam<OpenReason> {};

TEST_P(OpenFailureReason, FollowsTheOpeningsMessageInOneOfItsOwn) {
    const OpenReason& row = GetParam();
    support::TempDir dir;
    std::string path = dir.file("bus");
    const std::string kind = row.kind;
    if (kind == "folder") {
        path = dir.path().string();
    } else if (kind == "node" && ::mknod(path.c_str(), S_IFCHR | 0600, makedev(89, 250)) != 0) {
        GTEST_SKIP() << "mknod not permitted here";
    }
    std::vector<Message> seen;
    const auto device = deviceOn(row.uart, path, seen);
    EXPECT_FALSE(device->begin());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text,
              (row.uart ? "Failed to open UART port: " : "Failed to open I2C device: ") + path)
        << "the specified message stays as it is";
    EXPECT_EQ(seen[1].level, LogLevel::Error);
    EXPECT_EQ(seen[1].text.rfind(path + ": " + row.reason, 0), 0u) << seen[1].text;
    EXPECT_NE(seen[1].text.find(row.advice), std::string::npos) << seen[1].text;
}

INSTANTIATE_TEST_SUITE_P(
    Open, OpenFailureReason,
    testing::Values(OpenReason{"I2cMissing", false, "missing", "No such file or directory (ENOENT)",
                               "enable the I2C interface"},
                    OpenReason{"I2cNodeWithoutAdapter", false, "node",
                               "No such device or address (ENXIO)", "raspi-config"},
                    OpenReason{"I2cFolder", false, "folder", "Is a directory (EISDIR)", ""},
                    OpenReason{"UartMissing", true, "missing", "No such file or directory (ENOENT)",
                               "plugged in"}),
    support::CaseName{});

/// This process's descriptors, each with whether it is closed on exec.
std::map<int, bool> descriptorsClosedOnExec() {
    std::map<int, bool> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            out[fd] = (flags & FD_CLOEXEC) != 0;
        }
    }
    return out;
}

class BusDescriptor : public testing::TestWithParam<Bus> {};

TEST_P(BusDescriptor, IsClosedOnExec) {
    // Inherited by a program the application starts, it could write to the bus.
    Rig rig(GetParam());
    const auto before = descriptorsClosedOnExec();
    ASSERT_TRUE(rig.device.getTemperatureNoexcept());  // opens the bus on demand
    int opened = 0;
    for (const auto& [fd, closedOnExec] : descriptorsClosedOnExec()) {
        if (!before.contains(fd)) {
            ++opened;
            EXPECT_TRUE(closedOnExec) << "descriptor " << fd;
        }
    }
    EXPECT_GE(opened, 1);
}

INSTANTIATE_TEST_SUITE_P(Open, BusDescriptor, testing::Values(Bus::I2C, Bus::UART),
                         support::busParamName);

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
    for (int first = 0; first < 256; first += 22) {
        BNO055::OffsetBlock block{};
        for (int i = 0; i < 22; ++i) {
            block[i] = static_cast<std::uint8_t>((first + i) & 0xFF);
        }
        rig.device.setSensorOffsets(block);
        EXPECT_EQ(support::chipOffsets(*rig.chip), support::Bytes(block.begin(), block.end()))
            << "from " << first;
        BNO055::OffsetBlock back{};
        ASSERT_TRUE(rig.device.getSensorOffsets(back));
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
    std::vector<std::string> seen;
    device.setLogger([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Warning && text.find("Low Latency") != std::string_view::npos) {
            seen.emplace_back(text);
        }
    });
    const std::string warning = "Failed to enable UART Low Latency mode (TIOCGSERIAL failed).";

    const auto info = device.getChipInfoNoexcept();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->chip_id, 0xA0);
    EXPECT_TRUE(device.getTemperatureNoexcept());
    EXPECT_EQ(seen, std::vector<std::string>{warning}) << "once for the open, not per access";
    // Three refused reads: the reconnection closes and opens the port again.
    chip->injectFault(support::refusal(navletsim::Match::Reads, 3));
    EXPECT_TRUE(device.getTemperatureNoexcept());
    EXPECT_EQ(device.getDiagnostics().reconnect_attempts, 1u);
    EXPECT_EQ(seen, (std::vector<std::string>{warning, warning}));
}

// One combined transaction per read, one plain write per register write and
// one for a block, as the chip sees them on the bus.
TEST(I2c, OneTransactionPerAccess) {
    Rig rig(Bus::I2C);
    ASSERT_TRUE(rig.device.getAllDataNoexcept());
    rig.device.setAxisSign(navletlib::AxisMapSign::P7);  // 0x05, within a CONFIG detour
    BNO055::OffsetBlock block{1, 2, 3};
    rig.device.setSensorOffsets(block);

    std::vector<navletsim::LogEntry> log;
    for (auto& e : rig.chip->log()) {
        if (e.reg != chipreg::OPR_MODE) {  // the detours' mode switches
            log.push_back(std::move(e));
        }
    }
    ASSERT_EQ(log.size(), 3u);
    for (const auto& e : log) {
        EXPECT_EQ(e.bus, navletsim::Bus::I2C);
    }
    EXPECT_EQ(log[0].dir, Direction::Read);
    EXPECT_EQ(log[0].reg, 0x08);
    EXPECT_EQ(log[0].length, 45u);
    EXPECT_EQ(log[1].dir, Direction::Write);
    EXPECT_EQ(log[1].reg, chipreg::AXIS_MAP_SIGN);
    EXPECT_EQ(log[1].bytes, (std::vector<std::uint8_t>{0x05}));
    EXPECT_EQ(log[2].dir, Direction::Write);
    EXPECT_EQ(log[2].reg, chipreg::OFFSETS);
    EXPECT_EQ(log[2].length, 22u);
}

TEST(I2c, WrongAddressIsNotAcknowledged) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    const std::string path = support::uniquePath("/dev/i2c-navlet-bustest");
    navletsim::fakedev::I2cRegistration registration(path, chip, 0x28);
    BNO055 device(0x29, path);
    device.setLogger([](LogLevel, std::string_view) {});
    EXPECT_FALSE(device.getAccelerometerNoexcept());  // binding any address succeeds on i2c-dev
    EXPECT_EQ(device.getDiagnostics().read_failures, 6u);
    EXPECT_EQ(chip->logSize(), 0u) << "nothing reached the chip";
}

TEST(I2c, DeviceThatDisappearsAndComesBackIsReopened) {
    Rig rig(Bus::I2C);
    ASSERT_TRUE(rig.device.getAccelerometerNoexcept());
    navletsim::fakedev::setI2cPresent(rig.path, false);
    EXPECT_FALSE(rig.device.getAccelerometerNoexcept());
    navletsim::fakedev::setI2cPresent(rig.path, true);
    EXPECT_TRUE(rig.device.getAccelerometerNoexcept());
}

}  // namespace
}  // namespace bustest

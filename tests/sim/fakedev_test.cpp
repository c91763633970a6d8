// SPDX-License-Identifier: MIT
// The fake device files: an I2C client and a GPIO client written with plain
// system calls, as the library's own code is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "faults.hpp"
#include "navletsim/fakedev.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;
using namespace simtest;

namespace {

constexpr const char* BUS = "/dev/i2c-navletsim-7";

// GoogleTest builds this fixture anew for every test, so each starts with a fresh chip, an empty
// log and a newly registered bus. `reg` uses `chip` and must stay declared after it.
struct I2c : ::testing::Test {
    std::shared_ptr<VirtualChip> chip = std::make_shared<VirtualChip>();
    fakedev::I2cRegistration reg{BUS, chip, 0x28};
    int fd = -1;

    void SetUp() override {
        fd = ::open(BUS, O_RDWR);
        ASSERT_GE(fd, 0);
        // Binds the address for plain read() and write() on this descriptor. Transfers made with
        // I2C_RDWR carry the address in their messages instead.
        ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x28), 0);
    }
    // Runs even when SetUp() failed an assertion, so the descriptor may still be -1. It is closed
    // here, before `reg` goes away with the fixture.
    void TearDown() override {
        if (fd >= 0)
            ::close(fd);
    }

    // A combined write-register-then-read transfer; returns the ioctl result.
    int readRegs(std::uint8_t r, std::uint8_t* out, std::uint16_t n, std::uint16_t address = 0x28) {
        // The first message writes the register number, the second reads `n` bytes from it, both
        // within one transfer. The ioctl returns the number of messages carried out, so success is
        // 2 and not the byte count; failure is -1 with errno set.
        i2c_msg msgs[2] = {{address, 0, 1, &r}, {address, I2C_M_RD, n, out}};
        i2c_rdwr_ioctl_data data{msgs, 2};
        return ::ioctl(fd, I2C_RDWR, &data);
    }
};

}  // namespace

TEST_F(I2c, ReadsAndWritesRegisters) {
    std::uint8_t id = 0;
    ASSERT_EQ(readRegs(chipreg::CHIP_ID, &id, 1), 2);
    EXPECT_EQ(id, 0xA0);

    // The first byte of a write names the register and the rest is data, yet the return value
    // counts both: 2 for a single register value.
    const std::uint8_t unit[2] = {chipreg::UNIT_SEL, 0x00};
    EXPECT_EQ(::write(fd, unit, 2), 2);
    EXPECT_EQ(chip->peek(0, chipreg::UNIT_SEL), 0x00);

    // Byte 0 is the register and bytes 1 to 22 hold their own index. The data read back lacks the
    // register byte, so back[21] is what was block[22], namely 22.
    std::uint8_t block[23] = {chipreg::OFFSETS};
    for (int i = 1; i < 23; ++i)
        block[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(::write(fd, block, 23), 23);
    std::uint8_t back[22] = {};
    ASSERT_EQ(readRegs(chipreg::OFFSETS, back, 22), 2);
    EXPECT_EQ(back[21], 22);

    // A plain read continues from the register last addressed.
    const std::uint8_t pointer = chipreg::CHIP_ID;
    ASSERT_EQ(::write(fd, &pointer, 1), 1);
    id = 0;
    EXPECT_EQ(::read(fd, &id, 1), 1);
    EXPECT_EQ(id, 0xA0);

    const auto log = chip->log();
    // The first entry belongs to the combined transfer at the top of the test. It is logged as a
    // read, although it began by writing the register number.
    EXPECT_EQ(log.front().bus, Bus::I2C);
    EXPECT_EQ(log.front().dir, Direction::Read);
}

// Tries the wrong address both ways: inside the messages of a combined transfer, and bound to the
// descriptor for a plain write. Both give EREMOTEIO.
TEST_F(I2c, WrongAddressIsNotAcknowledged) {
    std::uint8_t v = 0;
    errno = 0;
    EXPECT_EQ(readRegs(0, &v, 1, 0x29), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x29), 0);  // binding never fails, the transfer does
    const std::uint8_t w[2] = {chipreg::UNIT_SEL, 0};
    EXPECT_EQ(::write(fd, w, 2), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    // Neither transfer was for this chip, so nothing may appear in its log.
    EXPECT_EQ(chip->logSize(), 0u);
}

// Pairs the errno put into the fault with the one the client should read. They agree for Fail;
// Silence is given 0 and must still surface as EREMOTEIO, the same as an address nobody answers.
struct ErrnoCase {
    const char* name;
    FaultKind kind;
    int errnoValue;
    int expectedErrno;
};

class I2cFault : public I2c, public ::testing::WithParamInterface<ErrnoCase> {};

TEST_P(I2cFault, RefusedReadGivesTheErrnoAsTheClientSeesIt) {
    const ErrnoCase& c = GetParam();
    Fault f = support::fault(c.kind, Match::Any, 1);
    f.errnoValue = c.errnoValue;
    chip->injectFault(f);
    std::uint8_t v = 0;
    // Cleared first, so that a value left by an earlier call can't satisfy the check.
    errno = 0;
    EXPECT_EQ(readRegs(0, &v, 1), -1);
    EXPECT_EQ(errno, c.expectedErrno);
}

INSTANTIATE_TEST_SUITE_P(Faults, I2cFault,
                         ::testing::Values(ErrnoCase{"EIO", FaultKind::Fail, EIO, EIO},
                                           ErrnoCase{"ENXIO", FaultKind::Fail, ENXIO, ENXIO},
                                           ErrnoCase{"EREMOTEIO", FaultKind::Fail, EREMOTEIO,
                                                     EREMOTEIO},
                                           ErrnoCase{"Silence", FaultKind::Silence, 0, EREMOTEIO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(I2c, ShortWriteAndSilentChipAsTheClientSeesThem) {
    Fault shortWrite;
    shortWrite.kind = FaultKind::ShortWrite;
    chip->injectFault(shortWrite);
    const std::uint8_t w[2] = {chipreg::UNIT_SEL, 0};
    // One of two bytes is accepted, which covers the register number but not its value. UNIT_SEL
    // therefore keeps the 0x80 it had before the write.
    EXPECT_EQ(::write(fd, w, 2), 1);
    EXPECT_EQ(chip->peek(0, chipreg::UNIT_SEL), 0x80);

    chip->setSilent(true);
    std::uint8_t v = 0;
    EXPECT_EQ(readRegs(0, &v, 1), -1);
    EXPECT_EQ(errno, EREMOTEIO);
}

// Removal shows differently to old and new users: an open descriptor gets ENODEV, while a fresh
// open() finds no file and gets ENOENT.
TEST_F(I2c, DeviceDisappearsAndComesBack) {
    fakedev::setI2cPresent(BUS, false);
    std::uint8_t v = 0;
    EXPECT_EQ(readRegs(0, &v, 1), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(::open(BUS, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);

    fakedev::setI2cPresent(BUS, true);
    EXPECT_EQ(readRegs(0, &v, 1), -1) << "an old descriptor stays dead";
    ::close(fd);
    // Stored back into the fixture's `fd` so that TearDown() closes the new descriptor. The slave
    // address belongs to the descriptor, so it has to be bound again.
    fd = ::open(BUS, O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x28), 0);
    EXPECT_EQ(readRegs(0, &v, 1), 2);
}

// Paths outside the fake set must go through to the system. The count of fake descriptors stays
// the same while /dev/null is open, and a bus name that was never registered fails with ENOENT
// like a missing file.
TEST(FakeDev, OtherPathsReachTheRealSystem) {
    const int before = fakedev::openFakeDescriptors();
    const int fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    EXPECT_EQ(fakedev::openFakeDescriptors(), before);
    ::close(fd);
    EXPECT_EQ(::open("/dev/i2c-navletsim-unregistered", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    const int at = ::openat(AT_FDCWD, "/dev/null", O_RDONLY);
    EXPECT_GE(at, 0);
    ::close(at);
}

// --- GPIO ----------------------------------------------------------------------

namespace {

// Ignores a failed open or write without a word, so it suits setup steps. Tests that care about
// the result call open() and write() themselves.
void writeFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return;
    [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Waits for POLLPRI; on a wake re-arms as a sysfs reader must.
bool waitEdge(int fd, int timeoutMs, bool rearm = true) {
    pollfd p{fd, POLLPRI | POLLERR, 0};
    // A timeout gives 0 and an error -1; both count as no edge. POLLPRI is checked as well, since
    // poll() may also return for POLLERR alone.
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLPRI))
        return false;
    // Seeking to the start and reading the value acknowledges the edge. Without that, the next
    // poll() reports the same edge again.
    if (rearm) {
        char c;
        ::lseek(fd, 0, SEEK_SET);
        [[maybe_unused]] auto n = ::read(fd, &c, 1);
    }
    return true;
}

}  // namespace

TEST(Gpio, RecordsTheSysfsConversation) {
    fakedev::GpioSession gpio;
    writeFile("/sys/class/gpio/export", "17");
    writeFile("/sys/class/gpio/gpio17/direction", "in");
    writeFile("/sys/class/gpio/gpio17/edge", "rising");
    const int fd = ::open("/sys/class/gpio/gpio17/value", O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    writeFile("/sys/class/gpio/unexport", "17");

    using W = fakedev::GpioWrite;
    EXPECT_EQ(fakedev::gpioWrites(), (std::vector<W>{{"/sys/class/gpio/export", "17"},
                                                     {"/sys/class/gpio/gpio17/direction", "in"},
                                                     {"/sys/class/gpio/gpio17/edge", "rising"},
                                                     {"/sys/class/gpio/unexport", "17"}}));
    // Four files were opened for writing and the value file once for reading. That last open
    // leaves no trace in gpioWrites(), which lists writes in the order they were made.
    EXPECT_EQ(fakedev::gpioOpened().size(), 5u);
    EXPECT_FALSE(fakedev::gpioExported(17));
    // The descriptor count is back at zero, so every fake file opened by this point has been
    // closed too.
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0);
}

TEST(Gpio, SysfsRulesAndInjectedOpenFailures) {
    fakedev::GpioSession gpio;
    EXPECT_EQ(::open("/sys/class/gpio/gpio5/value", O_RDONLY), -1) << "not exported";
    EXPECT_EQ(errno, ENOENT);
    writeFile("/sys/class/gpio/export", "5");
    int fd = ::open("/sys/class/gpio/export", O_WRONLY);
    ASSERT_GE(fd, 0);
    // Written directly, because writeFile() would hide the error this step is about.
    EXPECT_EQ(::write(fd, "5", 1), -1) << "already exported";
    EXPECT_EQ(errno, EBUSY);
    ::close(fd);
    fd = ::open("/sys/class/gpio/gpio5/edge", O_WRONLY);
    EXPECT_EQ(::write(fd, "up", 2), -1);
    EXPECT_EQ(errno, EINVAL);
    ::close(fd);

    // Pin 5 is exported by now, so ENOENT can only come from the injected failure. The same open
    // succeeds once the failures are cleared.
    fakedev::failGpioOpen("/value");
    EXPECT_EQ(::open("/sys/class/gpio/gpio5/value", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    fakedev::clearGpioFailures();
    fd = ::open("/sys/class/gpio/gpio5/value", O_RDONLY);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

// Follows one descriptor through three stages: edges that are acknowledged, an edge that is not,
// and that same pending edge seen by other calls. The order matters, as the ppoll() at the end
// relies on the edge left unacknowledged before it.
TEST(Gpio, OneWakePerEdgeAndOnlyAfterReArming) {
    fakedev::GpioSession gpio;
    writeFile("/sys/class/gpio/export", "17");
    writeFile("/sys/class/gpio/gpio17/edge", "rising");
    const int fd = ::open("/sys/class/gpio/gpio17/value", O_RDONLY);
    ASSERT_GE(fd, 0);

    EXPECT_FALSE(waitEdge(fd, 20)) << "no edge, no wake";
    for (int i = 0; i < 3; ++i) {
        fakedev::injectEdge(17);
        EXPECT_TRUE(waitEdge(fd, 200));
        EXPECT_FALSE(waitEdge(fd, 10)) << "one wake per edge";
    }
    // Three edges, three wakes: the waits that timed out are not counted.
    EXPECT_EQ(fakedev::gpioWakes(17), 3);

    // A reader that does not re-arm is woken again and again.
    fakedev::injectEdge(17);
    EXPECT_TRUE(waitEdge(fd, 200, false));
    EXPECT_TRUE(waitEdge(fd, 10, false));

    // POLLIN is always ready, as on real sysfs; ppoll is translated too.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLIN);
    // The timeout is 50 ms in nanoseconds. No new edge is injected; ppoll() returns because the
    // last one was never acknowledged.
    const timespec ts{0, 50'000'000};
    pollfd q{fd, POLLPRI, 0};
    EXPECT_EQ(::ppoll(&q, 1, &ts, nullptr), 1);
    EXPECT_TRUE(q.revents & POLLPRI);
    ::close(fd);
}

TEST(Gpio, EdgeWakesABlockedPoller) {
    fakedev::GpioSession gpio;
    writeFile("/sys/class/gpio/export", "4");
    writeFile("/sys/class/gpio/gpio4/edge", "rising");
    const int fd = ::open("/sys/class/gpio/gpio4/value", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The other edge tests inject before they poll; here the wait comes first. The 20 ms sleep
    // gives the thread time to block inside poll(), so the edge has to wake it.
    std::thread poller([fd] { EXPECT_TRUE(waitEdge(fd, 2000)); });
    std::this_thread::sleep_for(20ms);
    fakedev::injectEdge(4);
    // Joined before the value is read, since the thread's re-arming seeks and reads on the same
    // descriptor and would move the shared offset.
    poller.join();
    char c = 0;
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(::read(fd, &c, 1), 1);
    // After a rising edge the line reads as high.
    EXPECT_EQ(c, '1');
    ::close(fd);
}

namespace {

// The bracketed words can't be mistaken for attribute text, so a failed comparison tells a missing
// file from a failed read. At most 15 bytes are read, enough for these short attributes.
std::string readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "(absent)";
    char buf[16] = {};
    const auto n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n < 0 ? "(error)" : std::string(buf, static_cast<std::size_t>(n));
}

// A null `direction` or `edge` leaves that file unwritten, so the case runs with the setting a
// fresh export gives.
struct EdgeCase {
    const char* name;
    const char* direction;  // written first, or null
    const char* edge;       // written next, or null
    bool rising;            // the injected edge
    bool wakes;
};

class GpioEdge : public ::testing::TestWithParam<EdgeCase> {};

}  // namespace

TEST_P(GpioEdge, PollWakesOnlyForTheEdgesAnInputAskedFor) {
    const EdgeCase& c = GetParam();
    fakedev::GpioSession gpio;
    writeFile("/sys/class/gpio/export", "9");
    if (c.direction != nullptr)
        writeFile("/sys/class/gpio/gpio9/direction", c.direction);
    if (c.edge != nullptr)
        writeFile("/sys/class/gpio/gpio9/edge", c.edge);
    const int fd = ::open("/sys/class/gpio/gpio9/value", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A zero timeout polls without waiting. It shows that nothing is pending before the injection,
    // so a later wake must be due to the injected edge.
    EXPECT_FALSE(waitEdge(fd, 0)) << "opening arms the file";
    c.rising ? fakedev::injectEdge(9) : fakedev::injectFallingEdge(9);
    // A wake comes at once when it comes at all: the edge is already pending.
    EXPECT_EQ(waitEdge(fd, c.wakes ? 2000 : 50), c.wakes);
    ::close(fd);
}

// Each selective setting is tried with both its own edge and the opposite one. BothFalling sets no
// direction and still wakes, because an exported pin starts as an input. Output asks for both
// edges and gets none, since only an input wakes a poller.
INSTANTIATE_TEST_SUITE_P(
    Settings, GpioEdge,
    ::testing::Values(EdgeCase{"EdgeNeverSet", nullptr, nullptr, true, false},
                      EdgeCase{"EdgeNone", "in", "none", true, false},
                      EdgeCase{"Rising", "in", "rising", true, true},
                      EdgeCase{"RisingIgnoresFalling", "in", "rising", false, false},
                      EdgeCase{"Falling", "in", "falling", false, true},
                      EdgeCase{"FallingIgnoresRising", "in", "falling", true, false},
                      EdgeCase{"BothRising", "in", "both", true, true},
                      EdgeCase{"BothFalling", nullptr, "both", false, true},
                      EdgeCase{"Output", "out", "both", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gpio, AttributesReadBackAsSysfsShowsThem) {
    fakedev::GpioSession gpio;
    writeFile("/sys/class/gpio/export", "12");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/direction"), "in\n");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/edge"), "none\n");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/active_low"), "0\n");
    // "high" sets direction and level in one write: the file then reads back "out" and the value
    // becomes 1.
    writeFile("/sys/class/gpio/gpio12/direction", "high");
    writeFile("/sys/class/gpio/gpio12/edge", "falling");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/direction"), "out\n");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/edge"), "falling\n");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/value"), "1\n");

    // The edge was "falling" before the unexport, so reading "none" afterwards shows that settings
    // don't outlive the export.
    writeFile("/sys/class/gpio/unexport", "12");
    writeFile("/sys/class/gpio/export", "12");
    EXPECT_EQ(readFile("/sys/class/gpio/gpio12/edge"), "none\n") << "a new export starts afresh";
}

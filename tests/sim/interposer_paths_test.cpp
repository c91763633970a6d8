// SPDX-License-Identifier: MIT
// The ways a program reaches a device file besides open/read/write: C and
// C++ streams, stat and access, duplicated descriptors, and descriptors
// closed without the interposer's close.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "navletsim/fakedev.hpp"
#include "paths.hpp"
#include "sim_helpers.hpp"

using namespace navletsim;

namespace {

// Reaches fake I2C and GPIO files through streams, stat calls and copied descriptors, and checks
// that the fakes know which descriptors are theirs. The fixture registers a chip at 0x28;
// openBound() gives a descriptor bound to it, and chipId() shows that a descriptor still talks to
// it. Several tests require openFakeDescriptors() to be 0 once theirs are closed, so one left open
// by an earlier test in the same process would fail them too. The two parameterised suites change
// only how a descriptor is copied or closed.
struct Paths : ::testing::Test {
    std::shared_ptr<VirtualChip> chip = std::make_shared<VirtualChip>();
    fakedev::I2cRegistration reg{support::uniquePath("/dev/i2c-navletsim-paths"), chip, 0x28};

    // The chip id through a combined transfer on `fd`, or -1.
    static int chipId(int fd) {
        // Register write and read go in one call whose messages carry the address themselves, so
        // the descriptor need not be bound with I2C_SLAVE.
        std::uint8_t r = chipreg::CHIP_ID, id = 0;
        i2c_msg msgs[2] = {{0x28, 0, 1, &r}, {0x28, I2C_M_RD, 1, &id}};
        i2c_rdwr_ioctl_data data{msgs, 2};
        return ::ioctl(fd, I2C_RDWR, &data) == 2 ? id : -1;
    }
    // The caller must close the result. A descriptor that opens but does not bind is closed here,
    // so -1 leaves nothing open.
    int openBound() const {
        const int fd = ::open(reg.path().c_str(), O_RDWR);
        if (fd >= 0 && ::ioctl(fd, I2C_SLAVE, 0x28) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
};

}  // namespace

TEST_F(Paths, CStreamReachesTheI2cDevice) {
    FILE* f = ::fopen(reg.path().c_str(), "r+");
    ASSERT_NE(f, nullptr);
    ::setvbuf(f, nullptr, _IONBF, 0);
    ASSERT_EQ(::ioctl(::fileno(f), I2C_SLAVE, 0x28), 0);
    const std::uint8_t r = chipreg::CHIP_ID;
    // With buffering off this byte goes straight to the device and sets the register pointer. A
    // buffered stream would hold it back and need a flush or seek before the fread.
    ASSERT_EQ(::fwrite(&r, 1, 1, f), 1u);
    std::uint8_t id = 0;
    ASSERT_EQ(::fread(&id, 1, 1, f), 1u);
    EXPECT_EQ(id, 0xA0);
    EXPECT_EQ(::fclose(f), 0);
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0);

    errno = 0;
    EXPECT_EQ(::fopen("/dev/i2c-navletsim-unregistered", "r+"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Streams, CAndCxxStreamsDriveTheGpioTree) {
    fakedev::GpioSession gpio;
    FILE* f = ::fopen("/sys/class/gpio/export", "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%d", 23);
    // The number may sit in the stream's buffer until fclose flushes it, so the export is certain
    // only after this.
    ASSERT_EQ(::fclose(f), 0);
    EXPECT_TRUE(fakedev::gpioExported(23));

    // The temporary stream is destroyed at the end of the statement, which flushes and closes it
    // before the next line runs.
    std::ofstream("/sys/class/gpio/gpio23/edge") << "both";
    std::string direction;
    std::ifstream("/sys/class/gpio/gpio23/direction") >> direction;
    EXPECT_EQ(direction, "in");
    using W = fakedev::GpioWrite;
    // Only writes are listed, in order; reading the direction adds no entry.
    EXPECT_EQ(fakedev::gpioWrites(), (std::vector<W>{{"/sys/class/gpio/export", "23"},
                                                     {"/sys/class/gpio/gpio23/edge", "both"}}));
    EXPECT_FALSE(std::ifstream("/sys/class/gpio/gpio24/value").is_open());
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0);
}

TEST_F(Paths, StatAndAccessSeeOnlyTheFakesFiles) {
    fakedev::GpioSession gpio;
    struct Case {
        std::string path;
        mode_t type;  // 0: does not exist
    };
    // Asks about one path in four ways: stat gives the result, access and lstat must return the
    // same, and exists() must agree.
    const auto check = [](const Case& c) {
        SCOPED_TRACE(c.path);
        struct stat st {};
        errno = 0;
        const int rc = ::stat(c.path.c_str(), &st);
        EXPECT_EQ(::access(c.path.c_str(), F_OK), rc);
        EXPECT_EQ(::lstat(c.path.c_str(), &st), rc);
        EXPECT_EQ(std::filesystem::exists(c.path), c.type != 0);
        if (c.type == 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(errno, ENOENT);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        }
    };
    // The two numbered buses are not registered, so they must be missing even on a machine that
    // really has them.
    for (const Case& c :
         {Case{reg.path(), S_IFCHR}, Case{"/dev/i2c-0", 0}, Case{"/dev/i2c-1", 0},
          Case{"/sys/class/gpio/gpio17/value", 0}, Case{"/sys/class/gpio/export", S_IFREG},
          Case{"/sys/class/gpio", S_IFDIR}})
        check(c);
    // Exporting creates the pin's directory and files, so the value file that was missing above
    // must now be found.
    std::ofstream("/sys/class/gpio/export") << "17";
    for (const Case& c :
         {Case{"/sys/class/gpio/gpio17", S_IFDIR}, Case{"/sys/class/gpio/gpio17/value", S_IFREG},
          Case{"/sys/class/gpio/gpio17/edge", S_IFREG}, Case{"/sys/class/gpio/gpio17/nothing", 0}})
        check(c);

    struct stat st {};
    ASSERT_EQ(::stat(reg.path().c_str(), &st), 0);
    // 89 is the major number Linux gives to I2C character devices.
    EXPECT_EQ(major(st.st_rdev), 89u);
    const int fd = openBound();
    ASSERT_GE(fd, 0);
    struct stat fst {};
    ASSERT_EQ(::fstat(fd, &fst), 0);
    EXPECT_TRUE(S_ISCHR(fst.st_mode)) << "a character device, not the file behind it";
    EXPECT_EQ(fst.st_rdev, st.st_rdev);
    ::close(fd);
}

struct DupCase {
    const char* name;
    std::function<int(int)> dup;
};

class Duplicates : public Paths, public ::testing::WithParamInterface<DupCase> {};

TEST_P(Duplicates, ShareTheOpenDeviceAndOutliveTheOriginal) {
    // Opened without binding, unlike openBound(), so that the bind made after the copy can show
    // that both descriptors share the address.
    const int fd = ::open(reg.path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const int copy = GetParam().dup(fd);
    ASSERT_GE(copy, 0);
    ASSERT_NE(copy, fd);
    ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x28), 0) << "binding the original binds the duplicate";
    std::uint8_t r = chipreg::CHIP_ID, id = 0;
    // The register pointer set here must survive closing the original, because the read below
    // relies on it.
    ASSERT_EQ(::write(copy, &r, 1), 1);
    ::close(fd);
    ASSERT_EQ(::read(copy, &id, 1), 1);
    EXPECT_EQ(id, 0xA0);
    EXPECT_EQ(chipId(copy), 0xA0);
    ::close(copy);
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0);
}

// dup2 and dup3 name their target and would silently close anything open on 200 or 201; F_DUPFD
// takes the lowest free number from 10 up.
INSTANTIATE_TEST_SUITE_P(
    Ways, Duplicates,
    ::testing::Values(DupCase{"dup", [](int fd) { return ::dup(fd); }},
                      DupCase{"dup2", [](int fd) { return ::dup2(fd, 200); }},
                      DupCase{"dup3", [](int fd) { return ::dup3(fd, 201, O_CLOEXEC); }},
                      DupCase{"F_DUPFD", [](int fd) { return ::fcntl(fd, F_DUPFD, 10); }},
                      DupCase{"F_DUPFD_CLOEXEC",
                              [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
    const char* name;
    std::function<void(int fd, int other)> close;  // `other`: a real descriptor
};

class ClosedBehindItsBack : public Paths, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosedBehindItsBack, ARealFileOnTheSameNumberIsNotTakenForTheFake) {
    support::TempDir dir;
    const std::string file = (dir.path() / "plain").string();
    std::ofstream(file) << "real";
    // Opened before the device and so on a lower number, which keeps it open when closeRangeAbove
    // closes fd and everything above it.
    const int other = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    const int fd = openBound();
    ASSERT_GE(fd, 0);

    GetParam().close(fd, other);
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0);
    // After dup2Onto, fd is already open on the real file and F_GETFD gives 0. After the other
    // ways the number is free, and open, which hands out the lowest free one, returns it again.
    const int again = ::fcntl(fd, F_GETFD) == 0 ? fd : ::open(file.c_str(), O_RDONLY);
    ASSERT_EQ(again, fd) << "the number is reused";
    char text[8] = {};
    ::lseek(again, 0, SEEK_SET);
    // Four bytes is the length of the file's text; the zero-filled array ends the string.
    EXPECT_EQ(::read(again, text, sizeof text), 4);
    EXPECT_STREQ(text, "real");
    struct stat st {};
    ASSERT_EQ(::fstat(again, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ::close(again);
    ::close(other);
}

// fclose closes the descriptor from inside the C library, dup2 replaces it, and close_range shuts
// it as part of a range, so no case calls close on it.
INSTANTIATE_TEST_SUITE_P(
    Ways, ClosedBehindItsBack,
    ::testing::Values(
        CloseCase{"fcloseOfFdopen",
                  [](int fd, int) { ASSERT_EQ(::fclose(::fdopen(fd, "r+")), 0); }},
        CloseCase{"dup2Onto", [](int fd, int other) { ASSERT_EQ(::dup2(other, fd), fd); }},
        CloseCase{"closeRange", [](int fd, int) { ASSERT_EQ(::close_range(fd, fd, 0), 0); }},
        CloseCase{"closeRangeAbove", [](int fd, int) { ASSERT_EQ(::close_range(fd, ~0u, 0), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// SPDX-License-Identifier: MIT
// The parts of the fake device files shared by its files: the next
// definitions of the interposed libc functions, and the registry of fake
// paths and descriptors (the one process-wide piece of the fake).
#pragma once

#include <dlfcn.h>
#include <poll.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "navletsim/fakedev.hpp"

struct i2c_msg;

namespace navletsim::fakedev::detail {

// --- The next definitions of the interposed functions -----------------------------

struct Real {
    template <class F>
    static F next(const char* name) {
        return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    }
    int (*open)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open");
    int (*openat)(int, const char*, int, ...) = next<int (*)(int, const char*, int, ...)>("openat");
    int (*close)(int) = next<int (*)(int)>("close");
    ssize_t (*read)(int, void*, size_t) = next<ssize_t (*)(int, void*, size_t)>("read");
    ssize_t (*read_chk)(int, void*, size_t,
                        size_t) = next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
    ssize_t (*write)(int, const void*,
                     size_t) = next<ssize_t (*)(int, const void*, size_t)>("write");
    int (*ioctl)(int, unsigned long, ...) = next<int (*)(int, unsigned long, ...)>("ioctl");
    int (*poll)(pollfd*, nfds_t, int) = next<int (*)(pollfd*, nfds_t, int)>("poll");
    int (*ppoll)(pollfd*, nfds_t, const timespec*, const sigset_t*) =
        next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    off_t (*lseek)(int, off_t, int) = next<off_t (*)(int, off_t, int)>("lseek");
    int (*dup)(int) = next<int (*)(int)>("dup");
    int (*dup2)(int, int) = next<int (*)(int, int)>("dup2");
    int (*dup3)(int, int, int) = next<int (*)(int, int, int)>("dup3");
    int (*fcntl)(int, int, ...) = next<int (*)(int, int, ...)>("fcntl");
    int (*fcntl64)(int, int, ...) = next<int (*)(int, int, ...)>("fcntl64");
    // Absent from older C libraries.
    int (*close_range)(unsigned, unsigned,
                       int) = next<int (*)(unsigned, unsigned, int)>("close_range");
    void (*closefrom)(int) = next<void (*)(int)>("closefrom");
};

const Real& real();

// --- The registry -------------------------------------------------------------------

constexpr int FAST_FDS = 4096;
constexpr const char* GPIO_ROOT = "/sys/class/gpio/";
constexpr const char* I2C_PREFIX = "/dev/i2c-";
constexpr const char* GPIOCHIP_PREFIX = "/dev/gpiochip";
constexpr unsigned I2C_DEV_MAJOR = 89;
constexpr unsigned GPIO_DEV_MAJOR = 254;  // a dynamic major, as on most systems

struct I2cDevice {
    std::shared_ptr<VirtualChip> chip;
    std::uint8_t address = 0;
    bool present = true;
    unsigned generation = 0;  // bumped when the device goes away
    unsigned busHz = 0;       // bus clock transfers are paced at; 0 answers at once
};

/// One line of a GPIO character device. A request holds it until its
/// descriptor (and every duplicate) is closed.
struct GpioLine {
    std::string name;
    bool level = false;
    bool held = false;
    std::string consumer;     // of the request holding it
    std::uint64_t flags = 0;  // GPIO_V2_LINE_FLAG_* of that request
    int eventWriter = -1;     // write end of the request's event pipe; -1 for none
    std::uint32_t seqno = 0;  // events sent to the request
    unsigned requestId = 0;   // which request holds it
};

struct GpioChip {
    std::string label;
    std::vector<GpioLine> lines;
    // Its first number in the sysfs GPIO interface: gpioN is line N - base.
    int base = 0;
    int openError = 0;  // errno every open answers (EACCES for a chip the user may not open)
    // Removed: its open requests hang up (poll answers POLLHUP|POLLERR at
    // once, read ENODEV) and its open descriptors answer ENODEV, as the
    // kernel's do once the chip's device has gone.
    std::atomic<bool> gone{false};
};

enum class Kind : std::uint8_t { I2c, GpioControl, GpioValue, GpioChip, GpioRequest };

struct FakeFd {
    Kind kind = Kind::I2c;
    std::string path;
    // I2C
    std::shared_ptr<I2cDevice> dev;
    unsigned generation = 0;
    int address = -1;
    bool tenBit = false;       // I2C_TENBIT: addresses are 10-bit
    std::uint8_t pointer = 0;  // register for plain reads
    // GPIO
    int pin = -1;
    off_t pos = 0;
    bool gone = false;  // a value file whose line went away (vanishGpio)
    // GPIO character device: the chip, and for a line request its line
    std::shared_ptr<GpioChip> gpioChip;
    unsigned offset = 0;
    unsigned requestId = 0;
};

struct Registry {
    std::mutex m;
    std::array<std::atomic<bool>, FAST_FDS> fake{};
    // Duplicated descriptors share one open file, as in the kernel.
    std::map<int, std::shared_ptr<FakeFd>> fds;
    std::map<std::string, std::shared_ptr<I2cDevice>> i2c;
    std::map<std::string, std::shared_ptr<GpioChip>> chips;
    bool hostDevices = false;  // unregistered device paths reach the real system
    unsigned nextRequestId = 1;
    bool gpio = false;
    std::set<int> exported;
    std::map<int, int> level;
    std::map<int, std::string> direction;  // of exported pins; "in" when absent
    std::map<int, std::string> edge;       // "none" when absent
    std::map<int, int> wakes;
    std::vector<std::pair<std::string, int>> failSuffixes;  // and the errno they answer
    std::vector<std::string> opened;
    std::vector<fakedev::GpioWrite> written;
};

Registry& registry();

/// True when `fd` is a descriptor the fake handed out.
bool isFake(int fd);
/// The open file behind a fake descriptor (registry locked), or null.
FakeFd* findFd(Registry& r, int fd);
/// Copies the descriptor's state out; false when it is not fake any more.
bool snapshot(int fd, FakeFd& out);

/// Removes a descriptor's record (registry locked); the last descriptor of
/// a line request releases its line.
void dropFd(Registry& r, int fd);

/// Forgets a descriptor closed behind the fake's back (by the C library's
/// own calls, close_range, or dup2 onto it).
void forget(int fd);
/// Forgets every fake descriptor from `first` to `last`.
void forgetRange(unsigned first, unsigned last);
/// Makes `copy` a duplicate of the fake descriptor `fd` (sharing its open
/// file); a real `copy` on a number the fake still knew is forgotten.
void adopt(int fd, int copy);

/// What the fake knows of a path or descriptor.
struct PathInfo {
    enum class Type : std::uint8_t { NotOurs, Missing, CharDevice, Directory, File };
    Type type = Type::NotOurs;
    unsigned major = I2C_DEV_MAJOR;  // of a character device
    unsigned minor = 0;
    unsigned permissions = 0644;  // of a file
};
PathInfo describePath(const std::string& path);
PathInfo describeFd(int fd);

/// Opens a fake file, or returns -2 when the path is not the fake's.
int fakeOpen(const char* path, int flags);

bool startsWith(const std::string& s, const char* prefix);
bool endsWith(const std::string& s, const std::string& suffix);
/// Sets errno to `e` and returns -1.
int failWith(int e);

// --- The I2C device (i2c_device.cpp) ---------------------------------------------

/// Opens a registered I2C path into `f` (registry locked); a descriptor or -1.
int i2cOpen(const std::shared_ptr<I2cDevice>& dev, int flags, FakeFd& f);
ssize_t i2cWrite(int fd, const FakeFd& f, const std::uint8_t* buf, size_t n);
ssize_t i2cRead(const FakeFd& f, std::uint8_t* buf, size_t n);
int i2cIoctl(int fd, const FakeFd& f, unsigned long request, void* arg);
/// Runs checked messages as one transfer (a start, each message with its
/// address byte, repeated starts between them, a stop), paced at the bus
/// clock; 0 or an errno.
int i2cMessages(int fd, const FakeFd& f, i2c_msg* msgs, unsigned n);

// --- The GPIO tree (gpio_tree.cpp) -----------------------------------------------

/// Opens a path under the GPIO root into `f` (registry locked); a
/// descriptor or -1.
int gpioOpen(Registry& r, const std::string& path, int flags, FakeFd& f);
ssize_t gpioWrite(int fd, const FakeFd& f, const void* buf, size_t n);
/// What a path under the GPIO root is (registry locked).
PathInfo gpioDescribe(const Registry& r, const std::string& path);
/// Reads value, direction, edge or active_low as sysfs shows them; reading
/// a value file from offset 0 re-arms it.
ssize_t gpioRead(int fd, void* buf, size_t n);
/// An edge on a pin: the level follows, and the value files wake when the
/// pin is an input whose edge setting asks for this edge (registry locked).
void gpioEdge(Registry& r, int pin, bool rising);
off_t gpioSeek(int fd, off_t offset, int whence);
/// Before poll: value files wait for an edge on their eventfd (POLLIN).
/// Fills `q` and `pins`; true when a value file asked for POLLIN, which is
/// always ready.
// `pins` marks what each entry is: a value file's pin, or one of these.
constexpr int POLL_PLAIN = -1;         // nothing to translate
constexpr int POLL_GONE_VALUE = -2;    // a value file whose line went away
constexpr int POLL_GONE_REQUEST = -3;  // a line request whose chip was removed
bool gpioPollPrepare(const pollfd* fds, nfds_t n, pollfd* q, int* pins);
/// After poll: translates the answers of value files back; the count of
/// descriptors with events.
int gpioPollFinish(pollfd* fds, nfds_t n, const pollfd* q, const int* pins);

// --- The GPIO character devices (gpio_chardev.cpp) ------------------------------------

/// Opens a registered /dev/gpiochipN into `f` (registry locked); a descriptor or -1.
int chardevOpen(const std::shared_ptr<GpioChip>& chip, int flags, FakeFd& f);
/// Chip and line-request ioctls.
int chardevIoctl(const FakeFd& f, unsigned long request, void* arg);
/// An edge on a line: the level follows, and a request asking for this edge
/// gets an event stamped now on CLOCK_MONOTONIC (registry locked).
void chardevEdge(GpioLine& line, unsigned offset, bool rising);
/// Frees a line and closes its request's event pipe (registry locked).
void chardevRelease(GpioChip& chip, unsigned offset, unsigned requestId);

/// Who holds a line exported through sysfs (its consumer "sysfs").
constexpr unsigned SYSFS_REQUEST = ~0u;
/// The line behind sysfs GPIO `pin`: on the registered chip whose numbers
/// cover it, or null (registry locked).
GpioLine* sysfsLine(Registry& r, int pin);
/// Frees the line behind `pin` if sysfs holds it (registry locked).
void releaseSysfsLine(Registry& r, int pin);

}  // namespace navletsim::fakedev::detail

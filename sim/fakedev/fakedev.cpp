// Interposed libc calls that serve registered /dev/i2c-* paths and the sysfs
// GPIO tree from virtual chips. Every descriptor handed out is a real one (a
// memfd, or an eventfd for a GPIO value file), so calls the fake does not
// know still behave sanely. Calls on anything else go straight to the next
// definition (libc, or a sanitizer runtime in front of it).

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/capi_internal.hpp"
#include "navletsim/fakedev.hpp"

// Serves I2C adapter paths and sysfs GPIO files inside the process by defining the libc calls
// itself and keeping its state in one registry. An open on a served path creates a memfd or
// eventfd, stores a FakeFd under its number and raises a flag; later calls test that flag and go
// either to a fake handler or, through real(), to the next definition. I2C traffic ends in a
// VirtualChip, whose replies become return values and errno. GPIO edges travel through eventfd
// counters, so a thread blocked in the real poll wakes up. The control functions at the end change
// the same registry under the same mutex.
#define NAVLETSIM_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using namespace navletsim;

// --- The next definitions of the interposed functions -----------------------------

struct Real {
    // RTLD_NEXT finds the definition after this library's own in the lookup order; an ordinary
    // lookup could return the interposed function and recurse without end. A name nobody defines
    // gives null.
    template <class F>
    static F next(const char* name) {
        return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
    }
    // These initialisers run when the single Real object is built, so all lookups happen together
    // on first use.
    int (*open)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open");
    int (*openat)(int, const char*, int, ...) = next<int (*)(int, const char*, int, ...)>("openat");
    int (*close)(int) = next<int (*)(int)>("close");
    ssize_t (*read)(int, void*, size_t) = next<ssize_t (*)(int, void*, size_t)>("read");
    ssize_t (*read_chk)(int, void*, size_t, size_t) = next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
    ssize_t (*write)(int, const void*, size_t) = next<ssize_t (*)(int, const void*, size_t)>("write");
    int (*ioctl)(int, unsigned long, ...) = next<int (*)(int, unsigned long, ...)>("ioctl");
    int (*poll)(pollfd*, nfds_t, int) = next<int (*)(pollfd*, nfds_t, int)>("poll");
    int (*ppoll)(pollfd*, nfds_t, const timespec*, const sigset_t*) =
        next<int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*)>("ppoll");
    off_t (*lseek)(int, off_t, int) = next<off_t (*)(int, off_t, int)>("lseek");
};

// A local static is built on first use and just once, even with several threads, so an interposed
// call made early in start-up still finds its pointers.
const Real& real() {
    static const Real r;
    return r;
}

// --- The registry: the one process-wide piece of the fake ----------------------

constexpr int FAST_FDS = 4096;
// The closing slash is part of the prefix, so a sibling such as /sys/class/gpio2 does not match.
constexpr const char* GPIO_ROOT = "/sys/class/gpio/";

// Shared between the path map and the descriptors opened on it, so it can outlive its
// registration. Such descriptors notice the loss through present and generation.
struct I2cDevice {
    std::shared_ptr<VirtualChip> chip;
    std::uint8_t address = 0;
    bool present = true;
    unsigned generation = 0; // bumped when the device goes away
};

// GpioControl covers export and unexport as well as a pin's direction, edge and active_low files;
// those of a pin have a pin number, the other two keep -1.
enum class Kind : std::uint8_t { I2c, GpioControl, GpioValue };

struct FakeFd {
    Kind kind = Kind::I2c;
    std::string path;
    // I2C
    std::shared_ptr<I2cDevice> dev;
    // The device's generation at open time. Any later difference means the device went away in
    // between, even if it is back.
    unsigned generation = 0;
    // Stays -1 until I2C_SLAVE sets it. No device address can equal -1, so plain reads and writes
    // before that fail with EREMOTEIO.
    int address = -1;
    std::uint8_t pointer = 0; // register for plain reads
    // GPIO
    int pin = -1;
    // Offset used by reads of a value file, kept here because the eventfd behind it has no file
    // position.
    off_t pos = 0;
};

struct Registry {
    // Guards everything below except the flags, which are atomic. The mutex is not recursive, so
    // code holding it must reach a fake descriptor through real(); the interposed call would lock
    // again and hang.
    std::mutex m;
    // One flag per descriptor number, so calls on ordinary descriptors are sorted out without
    // taking the mutex.
    std::array<std::atomic<bool>, FAST_FDS> fake{};
    // The authoritative state per descriptor. Handlers mostly work on copies, so a lasting change
    // has to be written back here.
    std::map<int, FakeFd> fds;
    std::map<std::string, std::shared_ptr<I2cDevice>> i2c;
    bool gpio = false;
    std::set<int> exported;
    std::map<int, int> level;
    // Counts poll returns that reported an edge, per pin, not the edges themselves.
    std::map<int, int> wakes;
    std::vector<std::string> failSuffixes;
    std::vector<std::string> opened;
    std::vector<fakedev::GpioWrite> written;
};

Registry& registry() {
    // Never destroyed: descriptors may be used by threads still running while
    // the process exits.
    static Registry* r = new Registry;
    return *r;
}

bool isFake(int fd) {
    // Negative numbers and those past the array are never fake; fakeOpen refuses to hand out the
    // latter. The acquire load pairs with the release store there.
    return fd >= 0 && fd < FAST_FDS && registry().fake[static_cast<std::size_t>(fd)].load(std::memory_order_acquire);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    // The length test must come first, as the subtraction would wrap around for a suffix longer
    // than the text.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Returns -1 so that a handler can set errno and leave in one statement.
int failWith(int e) {
    errno = e;
    return -1;
}

// Parses "/sys/class/gpio/gpioN/<file>"; false when the path is no such file.
bool parsePinFile(const std::string& path, int& pin, std::string& file) {
    const std::string head = std::string(GPIO_ROOT) + "gpio";
    if (!startsWith(path, head.c_str())) return false;
    // For "/sys/class/gpio/gpio17/value" the head is 20 characters long and the slash is found at
    // 22, so the number is "17" and the file "value".
    const auto slash = path.find('/', head.size());
    // Refuses a bare pin directory and a path with no number between head and slash.
    if (slash == std::string::npos || slash == head.size()) return false;
    const std::string number = path.substr(head.size(), slash - head.size());
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    // Anything left after the digits, as in "17a", disqualifies the path.
    if (*end != '\0') return false;
    pin = static_cast<int>(n);
    file = path.substr(slash + 1);
    // The outputs are already written when this turns out false, so callers must go by the result.
    return file == "value" || file == "direction" || file == "edge" || file == "active_low";
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Opens a fake file, or returns -2 when the path is not ours.
int fakeOpen(const char* cpath, int flags) {
    // A null path is left to the real open.
    if (cpath == nullptr) return -2;
    Registry& r = registry();
    const std::string path(cpath);
    // Held until return, so no device can be removed between the lookup and the recording of the
    // descriptor.
    std::unique_lock lock(r.m);
    FakeFd f;
    f.path = path;
    int fd = -1;
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        // A path registered but switched absent looks like a missing device node.
        if (!it->second->present) return failWith(ENOENT);
        f.kind = Kind::I2c;
        f.dev = it->second;
        f.generation = it->second->generation;
        // The memfd only reserves a real number; its content is never used for I2C data.
        // Close-on-exec follows the caller's flags.
        fd = ::memfd_create("navletsim-i2c", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    } else if (r.gpio && startsWith(path, GPIO_ROOT)) {
        for (const auto& suffix : r.failSuffixes) {
            // Planned failures are tested before the path is even understood, so they can hit
            // export too. The suffix "gpio17/edge" stops one file of one pin, while "/edge" stops
            // that file for every pin.
            if (endsWith(path, suffix)) return failWith(ENOENT);
        }
        int pin = -1;
        std::string file;
        if (path == std::string(GPIO_ROOT) + "export" || path == std::string(GPIO_ROOT) + "unexport") {
            f.kind = Kind::GpioControl;
        } else if (parsePinFile(path, pin, file)) {
            // Files of a pin exist only after its number was written to export.
            if (!r.exported.contains(pin)) return failWith(ENOENT);
            f.kind = file == "value" ? Kind::GpioValue : Kind::GpioControl;
            f.pin = pin;
        } else {
            return failWith(ENOENT);
        }
        // A value file needs something poll can wait on, which an eventfd counter gives. It is
        // always non-blocking, so draining it under the mutex cannot hang.
        if (f.kind == Kind::GpioValue)
            fd = ::eventfd(0, EFD_NONBLOCK | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
        else
            fd = ::memfd_create("navletsim-gpio", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
        if (fd >= 0) r.opened.push_back(path);
    } else {
        return -2;
    }
    if (fd < 0) return -1;
    // The flag array ends at FAST_FDS, so number 4096 or above could not be recognised later.
    // Closing comes first because it may change errno.
    if (fd >= FAST_FDS) {
        real().close(fd);
        return failWith(EMFILE);
    }
    // Record first, flag second: a thread that sees the flag will find the record.
    r.fds[fd] = std::move(f);
    r.fake[static_cast<std::size_t>(fd)].store(true, std::memory_order_release);
    return fd;
}

int fakeClose(int fd) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.m);
        // The record is removed before the number is given back. After the real close another
        // thread could receive the same number, and a late erase would hit its record.
        r.fds.erase(fd);
        r.fake[static_cast<std::size_t>(fd)].store(false, std::memory_order_release);
    }
    return real().close(fd);
}

// Copies the descriptor's state out; false when it is not fake any more.
bool snapshot(int fd, FakeFd& out) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end()) return false;
    // Handlers work on this copy without the mutex, and its shared pointer keeps the device alive
    // even if the descriptor is closed meanwhile.
    out = it->second;
    return true;
}

// The I2C device behind a descriptor, or an errno.
int i2cDevice(const FakeFd& f, std::shared_ptr<VirtualChip>& chip, std::uint8_t& address) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The first test catches a device that is away, the second one that went and came back:
    // generation 0 at open and 1 after the trip gives ENODEV until the path is opened again. The
    // descriptor must be of the I2C kind, since others have no device.
    if (!f.dev->present || f.dev->generation != f.generation) return ENODEV;
    // The chip is handed out by shared pointer so that the mutex can be released before the
    // transfer.
    chip = f.dev->chip;
    address = f.dev->address;
    return 0;
}

// Maps a chip reply to an errno (0 = success); sleeps for late answers.
int i2cErrno(const Reply& reply) {
    if (reply.status == Reply::Status::NotAnswering) return EREMOTEIO;
    // The delay is served before the result is judged, so a late but good reply still ends as
    // success. It runs without the registry mutex, leaving other descriptors usable.
    if (reply.fault && reply.fault->kind == FaultKind::Late) std::this_thread::sleep_for(reply.fault->delay);
    if (reply.ok()) return 0;
    // Relies on a fault being set whenever the reply is neither unanswered nor good.
    switch (reply.fault->kind) {
    case FaultKind::Silence: return EREMOTEIO;
    // A Fail fault without an error number of its own becomes EIO.
    case FaultKind::Fail: return reply.fault->errnoValue != 0 ? reply.fault->errnoValue : EIO;
    default: return EIO;
    }
}

void setPointer(int fd, std::uint8_t reg) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The descriptor may have been closed since the snapshot; the update is then dropped.
    if (auto it = r.fds.find(fd); it != r.fds.end()) it->second.pointer = reg;
}

ssize_t i2cWrite(int fd, const FakeFd& f, const std::uint8_t* buf, size_t n) {
    std::shared_ptr<VirtualChip> chip;
    std::uint8_t address = 0;
    if (const int e = i2cDevice(f, chip, address)) return failWith(e);
    // Tested after the device, so an empty write on a vanished device still reports ENODEV.
    if (n == 0) return 0;
    if (f.address != address) return failWith(EREMOTEIO);
    // The first byte selects the register and is stored even if the data write after it fails. The
    // bytes 0x10 0xAB 0xCD set the pointer to 0x10 and send two data bytes there; a lone 0x10 just
    // sets the pointer.
    setPointer(fd, buf[0]);
    if (n == 1) return 1;
    const Reply reply = chip->write(Bus::I2C, buf[0], buf + 1, n - 1);
    // Has to be tested before i2cErrno, which would turn this fault into EIO. A short write of 3
    // bytes returns 2.
    if (!reply.ok() && reply.fault && reply.fault->kind == FaultKind::ShortWrite)
        return static_cast<ssize_t>(n - 1);
    if (const int e = i2cErrno(reply)) return failWith(e);
    return static_cast<ssize_t>(n);
}

ssize_t i2cRead(const FakeFd& f, std::uint8_t* buf, size_t n) {
    std::shared_ptr<VirtualChip> chip;
    std::uint8_t address = 0;
    if (const int e = i2cDevice(f, chip, address)) return failWith(e);
    if (f.address != address) return failWith(EREMOTEIO);
    // The stored pointer does not move on afterwards, so a second plain read starts at the same
    // register.
    const Reply reply = chip->read(Bus::I2C, f.pointer, buf, n);
    // Half the requested length is reported, 3 for a read of 6, and this too must come before
    // i2cErrno.
    if (!reply.ok() && reply.fault && reply.fault->kind == FaultKind::Truncated) return static_cast<ssize_t>(n / 2);
    if (const int e = i2cErrno(reply)) return failWith(e);
    return static_cast<ssize_t>(n);
}

int i2cTransfer(int fd, const FakeFd& f, i2c_rdwr_ioctl_data* data) {
    if (data == nullptr || data->msgs == nullptr) return failWith(EFAULT);
    if (data->nmsgs == 0 || data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return failWith(EINVAL);
    std::shared_ptr<VirtualChip> chip;
    std::uint8_t address = 0;
    if (const int e = i2cDevice(f, chip, address)) return failWith(e);
    // A local pointer carries the register from one message to the next: a write of 0x10 followed
    // by a read of 6 fetches six bytes from register 0x10. Without any write, the descriptor's
    // last pointer applies.
    std::uint8_t pointer = f.pointer;
    for (std::uint32_t i = 0; i < data->nmsgs; ++i) {
        const i2c_msg& msg = data->msgs[i];
        // Each message brings its own address, so I2C_SLAVE is not needed for this path.
        if (msg.addr != address) return failWith(EREMOTEIO);
        if (msg.len > 0 && msg.buf == nullptr) return failWith(EFAULT);
        if (msg.flags & I2C_M_RD) {
            const Reply reply = chip->read(Bus::I2C, pointer, msg.buf, msg.len);
            if (const int e = i2cErrno(reply)) return failWith(e);
        } else if (msg.len > 0) {
            pointer = msg.buf[0];
            if (msg.len > 1) {
                const Reply reply = chip->write(Bus::I2C, pointer, msg.buf + 1, msg.len - 1u);
                // A failure stops the sequence. Messages already sent have taken effect on the
                // chip, but the descriptor's stored pointer keeps its earlier value.
                if (const int e = i2cErrno(reply)) return failWith(e);
            }
        }
    }
    setPointer(fd, pointer);
    // Success is the number of messages, not of bytes.
    return static_cast<int>(data->nmsgs);
}

int fakeIoctl(int fd, const FakeFd& f, unsigned long request, void* arg) {
    if (f.kind != Kind::I2c) return failWith(ENOTTY);
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
        // For these two requests the argument is the address itself, not a pointer to it.
        const auto address = reinterpret_cast<unsigned long>(arg);
        // Seven-bit addresses end at 0x7F.
        if (address > 0x7F) return failWith(EINVAL);
        Registry& r = registry();
        std::lock_guard lock(r.m);
        // The address is stored without comparing it to the device; a mismatch shows up at the
        // next read or write as EREMOTEIO.
        if (auto it = r.fds.find(fd); it != r.fds.end()) it->second.address = static_cast<int>(address);
        return 0;
    }
    case I2C_RDWR:
        return i2cTransfer(fd, f, static_cast<i2c_rdwr_ioctl_data*>(arg));
    case I2C_FUNCS:
        if (arg == nullptr) return failWith(EFAULT);
        *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        return 0;
    // Accepted so that set-up code succeeds, but the values have no effect.
    case I2C_TIMEOUT:
    case I2C_RETRIES:
        return 0;
    default:
        return failWith(ENOTTY);
    }
}

ssize_t gpioWrite(int fd, const FakeFd& f, const void* buf, size_t n) {
    const std::string text(static_cast<const char*>(buf), n);
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Recorded untrimmed and before any check, so refused writes appear in the record as well.
    r.written.push_back({f.path, text});
    const std::string value = trimmed(text);
    // Writing a value file is only recorded; the level that reads return does not change.
    if (f.kind == Kind::GpioValue) return static_cast<ssize_t>(n);
    // No pin number means the file is export or unexport, and the text names the pin.
    if (f.pin < 0) {
        char* end = nullptr;
        const long pin = std::strtol(value.c_str(), &end, 10);
        // The empty case needs its own test, because strtol on an empty string stops at the
        // terminator and would pass as pin 0.
        if (value.empty() || *end != '\0') return failWith(EINVAL);
        // The slash matters: "unexport" also ends in "export", but not in "/export".
        const bool exporting = endsWith(f.path, "/export");
        if (exporting) {
            // Exporting a pin twice gives EBUSY, and unexporting one that is not exported gives
            // EINVAL.
            if (!r.exported.insert(static_cast<int>(pin)).second) return failWith(EBUSY);
        } else if (r.exported.erase(static_cast<int>(pin)) == 0) {
            return failWith(EINVAL);
        }
        return static_cast<ssize_t>(n);
    }
    // The word is checked but not stored, so edges are delivered whatever was written to edge.
    // Text for active_low is accepted unchecked.
    if (endsWith(f.path, "/direction")) {
        if (value != "in" && value != "out" && value != "high" && value != "low") return failWith(EINVAL);
    } else if (endsWith(f.path, "/edge")) {
        if (value != "none" && value != "rising" && value != "falling" && value != "both") return failWith(EINVAL);
    }
    (void)fd;
    return static_cast<ssize_t>(n);
}

ssize_t gpioValueRead(int fd, void* buf, size_t n) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end()) return failWith(EBADF);
    FakeFd& f = it->second;
    // A pin that has seen no edge reads as "0", since the map lookup creates a zero entry.
    const std::string content = r.level[f.pin] ? "1\n" : "0\n";
    if (f.pos == 0) {
        // Reading from the start re-arms the file: pending edges are consumed.
        std::uint64_t count = 0;
        // Reading an eventfd resets its counter, so several pending edges vanish together. It must
        // go through real(), as the interposed read would lock the mutex again. With nothing
        // pending the call just fails at once, which is fine here.
        [[maybe_unused]] auto drained = real().read(fd, &count, sizeof count);
    }
    // After both characters are read the position is 2 and further reads return 0. A program has
    // to seek back to the start to see the level again and consume new edges.
    if (f.pos >= static_cast<off_t>(content.size())) return 0;
    const size_t k = std::min(n, content.size() - static_cast<size_t>(f.pos));
    std::memcpy(buf, content.data() + f.pos, k);
    f.pos += static_cast<off_t>(k);
    return static_cast<ssize_t>(k);
}

ssize_t fakeRead(int fd, void* buf, size_t n) {
    FakeFd f;
    if (!snapshot(fd, f)) return -2;
    switch (f.kind) {
    case Kind::I2c: return i2cRead(f, static_cast<std::uint8_t*>(buf), n);
    case Kind::GpioValue: return gpioValueRead(fd, buf, n);
    case Kind::GpioControl: return 0;
    }
    return 0;
}

off_t fakeSeek(int fd, off_t offset, int whence) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end()) return failWith(EBADF);
    FakeFd& f = it->second;
    if (f.kind == Kind::I2c) return failWith(ESPIPE);
    off_t base = 0;
    if (whence == SEEK_CUR) base = f.pos;
    else if (whence == SEEK_END) base = 2;
    else if (whence != SEEK_SET) return failWith(EINVAL);
    // Positions before the start are refused; those past the end are allowed and read as end of
    // file.
    if (base + offset < 0) return failWith(EINVAL);
    f.pos = base + offset;
    return f.pos;
}

// Poll with value files translated: POLLPRI on a value file is an edge
// pending on its eventfd; POLLIN on a value file is always ready.
template <class CallReal>
int fakePoll(pollfd* fds, nfds_t n, bool& handled, CallReal&& callReal) {
    handled = false;
    if (fds == nullptr) return 0;
    bool any = false;
    for (nfds_t i = 0; i < n; ++i) any |= isFake(fds[i].fd);
    if (!any) return 0;
    handled = true;
    // The masks are rewritten in a copy, so the caller's events survive for the translation back.
    std::vector<pollfd> q(fds, fds + n);
    // Pin -1 marks an entry that is passed through unchanged.
    std::vector<int> pins(n, -1);
    bool immediate = false;
    {
        Registry& r = registry();
        std::lock_guard lock(r.m);
        for (nfds_t i = 0; i < n; ++i) {
            auto it = r.fds.find(fds[i].fd);
            if (it == r.fds.end() || it->second.kind != Kind::GpioValue) continue;
            pins[i] = it->second.pin;
            // The waiting condition is swapped: a request for POLLPRI or POLLERR becomes POLLIN,
            // which an eventfd reports once its counter is above zero. A request for POLLIN alone
            // becomes an empty mask.
            q[i].events = (fds[i].events & (POLLPRI | POLLERR)) ? POLLIN : 0;
            // A level can be read at any time, so the real call must not wait.
            if (fds[i].events & POLLIN) immediate = true;
        }
    }
    // The mutex is free during the wait. If it were held, injectEdge could not get in to raise the
    // counter and the sleeping thread would not wake.
    const int rc = callReal(q.data(), immediate);
    if (rc < 0) return rc;
    int count = 0;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    for (nfds_t i = 0; i < n; ++i) {
        short rev = q[i].revents;
        if (pins[i] >= 0) {
            // Starts from the invalid-descriptor bit alone, as the eventfd's own readiness must
            // not leak out as POLLIN.
            rev = static_cast<short>(q[i].revents & POLLNVAL);
            if (q[i].revents & POLLIN) {
                rev |= POLLPRI | POLLERR;
                // Counts one wake per poll, not per edge: three edges before a poll add 1. The
                // counter is drained by a read from the start, so polling again without one
                // reports, and counts, the same edge again.
                if (fds[i].events & POLLPRI) ++r.wakes[pins[i]];
            }
            if (fds[i].events & POLLIN) rev |= POLLIN;
        }
        fds[i].revents = rev;
        // Counted afresh because the real result misses files that are ready by definition: one
        // value file asked for POLLIN gives 0 from the system but 1 here.
        if (rev != 0) ++count;
    }
    return count;
}

template <class... Mode>
int openImpl(const char* path, int flags, Mode... mode) {
    const int fd = fakeOpen(path, flags);
    if (fd != -2) return fd;
    return real().open(path, flags, mode...);
}

mode_t modeArg(int flags, va_list ap) {
    // The argument may be read only if these flags say one was passed. O_TMPFILE includes the
    // O_DIRECTORY bit, so the full mask is compared to keep a plain directory open from matching.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) return static_cast<mode_t>(va_arg(ap, int));
    return 0;
}

} // namespace

// --- Interposed functions ---------------------------------------------------------

NAVLETSIM_INTERPOSE int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openImpl(path, flags, mode);
}

NAVLETSIM_INTERPOSE int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openImpl(path, flags | O_LARGEFILE, mode);
}

// These fortified variants have no mode argument, so the pack in openImpl stays empty.
NAVLETSIM_INTERPOSE int __open_2(const char* path, int flags) { return openImpl(path, flags); }
NAVLETSIM_INTERPOSE int __open64_2(const char* path, int flags) { return openImpl(path, flags | O_LARGEFILE); }

static int openatImpl(int dirfd, const char* path, int flags, mode_t mode) {
    // A relative name under some other directory descriptor goes straight to the system, as its
    // full path is not known here.
    if (path != nullptr && (path[0] == '/' || dirfd == AT_FDCWD)) {
        const int fd = fakeOpen(path, flags);
        if (fd != -2) return fd;
    }
    return real().openat(dirfd, path, flags, mode);
}

NAVLETSIM_INTERPOSE int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openatImpl(dirfd, path, flags, mode);
}

NAVLETSIM_INTERPOSE int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    return openatImpl(dirfd, path, flags | O_LARGEFILE, mode);
}

NAVLETSIM_INTERPOSE int __openat_2(int dirfd, const char* path, int flags) { return openatImpl(dirfd, path, flags, 0); }
NAVLETSIM_INTERPOSE int __openat64_2(int dirfd, const char* path, int flags) {
    return openatImpl(dirfd, path, flags | O_LARGEFILE, 0);
}

NAVLETSIM_INTERPOSE int close(int fd) {
    if (isFake(fd)) return fakeClose(fd);
    return real().close(fd);
}

NAVLETSIM_INTERPOSE ssize_t read(int fd, void* buf, size_t n) {
    if (isFake(fd)) {
        const ssize_t r = fakeRead(fd, buf, n);
        if (r != -2) return r;
    }
    return real().read(fd, buf, n);
}

NAVLETSIM_INTERPOSE ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
    if (isFake(fd)) {
        // Fake reads have to repeat the fortified size check; for real descriptors the next
        // definition does it.
        if (n > buflen) ::abort();
        const ssize_t r = fakeRead(fd, buf, n);
        if (r != -2) return r;
    }
    return real().read_chk(fd, buf, n, buflen);
}

NAVLETSIM_INTERPOSE ssize_t write(int fd, const void* buf, size_t n) {
    if (isFake(fd)) {
        FakeFd f;
        // A descriptor closed by another thread after the flag test has no record left, and the
        // call goes to the system.
        if (snapshot(fd, f)) {
            if (f.kind == Kind::I2c) return i2cWrite(fd, f, static_cast<const std::uint8_t*>(buf), n);
            return gpioWrite(fd, f, buf, n);
        }
    }
    return real().write(fd, buf, n);
}

NAVLETSIM_INTERPOSE int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    // One pointer-sized argument is fetched whatever the request, and each handler decides whether
    // it is an address or a plain number.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (isFake(fd)) {
        FakeFd f;
        if (snapshot(fd, f)) return fakeIoctl(fd, f, request, arg);
    }
    return real().ioctl(fd, request, arg);
}

NAVLETSIM_INTERPOSE int poll(pollfd* fds, nfds_t n, int timeout) {
    bool handled = false;
    const int rc = fakePoll(fds, n, handled, [&](pollfd* q, bool immediate) {
        return real().poll(q, n, immediate ? 0 : timeout);
    });
    if (handled) return rc;
    return real().poll(fds, n, timeout);
}

NAVLETSIM_INTERPOSE int __poll_chk(pollfd* fds, nfds_t n, int timeout, size_t fdslen) {
    // Division keeps a huge n from overflowing the comparison.
    if (fdslen / sizeof(pollfd) < n) ::abort();
    return poll(fds, n, timeout);
}

NAVLETSIM_INTERPOSE int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* sigmask) {
    bool handled = false;
    const int rc = fakePoll(fds, n, handled, [&](pollfd* q, bool immediate) {
        const timespec zero{0, 0};
        // The caller's timeout is replaced only when a file is already ready; the signal mask is
        // passed in both cases.
        return real().ppoll(q, n, immediate ? &zero : timeout, sigmask);
    });
    if (handled) return rc;
    return real().ppoll(fds, n, timeout, sigmask);
}

NAVLETSIM_INTERPOSE off_t lseek(int fd, off_t offset, int whence) noexcept {
    if (isFake(fd)) return fakeSeek(fd, offset, whence);
    return real().lseek(fd, offset, whence);
}

NAVLETSIM_INTERPOSE off64_t lseek64(int fd, off64_t offset, int whence) noexcept {
    if (isFake(fd)) return fakeSeek(fd, offset, whence);
    return real().lseek(fd, offset, whence);
}

// --- C++ control ------------------------------------------------------------------

namespace navletsim::fakedev {

void registerI2c(const std::string& path, std::shared_ptr<VirtualChip> chip, std::uint8_t address) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto dev = std::make_shared<I2cDevice>();
    dev->chip = std::move(chip);
    dev->address = address;
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        // Descriptors on the replaced device fail with ENODEV from here on; they do not move over
        // to the new chip.
        it->second->present = false;
        ++it->second->generation;
    }
    r.i2c[path] = std::move(dev);
}

void unregisterI2c(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        it->second->present = false;
        ++it->second->generation;
        r.i2c.erase(it);
    }
}

void setI2cPresent(const std::string& path, bool present) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.i2c.find(path);
    if (it == r.i2c.end()) return;
    // Raised only on a real departure, so repeating the call changes nothing. Returning does not
    // undo it, and old descriptors stay dead.
    if (!present && it->second->present) ++it->second->generation;
    it->second->present = present;
}

void enableGpio(bool on) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.gpio = on;
    // Runs for both on and off, so each call starts from an empty tree. Descriptors already open
    // keep their records.
    r.exported.clear();
    r.level.clear();
    r.wakes.clear();
    r.failSuffixes.clear();
    r.opened.clear();
    r.written.clear();
}

void injectEdge(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The level stays at 1 until enableGpio resets it, so a second edge leaves it as it is but
    // still signals.
    r.level[pin] = 1;
    for (const auto& [fd, f] : r.fds) {
        if (f.kind == Kind::GpioValue && f.pin == pin) {
            const std::uint64_t one = 1;
            // Every open value file of the pin has its own counter and gets its own event. The
            // write uses real() because the interposed one would try to lock the mutex held here.
            [[maybe_unused]] auto n = real().write(fd, &one, sizeof one);
        }
    }
}

void failGpioOpen(const std::string& suffix) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.failSuffixes.push_back(suffix);
}

void clearGpioFailures() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.failSuffixes.clear();
}

bool gpioExported(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.exported.contains(pin);
}

int gpioWakes(int pin) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Uses find so that asking about a pin does not create an entry for it.
    auto it = r.wakes.find(pin);
    return it == r.wakes.end() ? 0 : it->second;
}

std::vector<std::string> gpioOpened() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.opened;
}

std::vector<GpioWrite> gpioWrites() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.written;
}

void clearGpioRecord() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Leaves exported pins, levels and planned failures in place, so a check can begin in the
    // middle of a run.
    r.opened.clear();
    r.written.clear();
    r.wakes.clear();
}

int openFakeDescriptors() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return static_cast<int>(r.fds.size());
}

} // namespace navletsim::fakedev

// --- C control ----------------------------------------------------------------------

namespace {
// Keeps exceptions from reaching C callers. Path strings are built inside the callable so that a
// failed allocation also ends as -1.
template <class F>
int guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return -1;
    }
}

int copyText(const std::string& s, char* out, size_t size) {
    if (out == nullptr || size == 0) return -1;
    // One byte is kept for the terminator and longer text is cut without an error: "rising" into 4
    // bytes becomes "ris".
    const size_t k = std::min(s.size(), size - 1);
    std::memcpy(out, s.data(), k);
    out[k] = '\0';
    return 0;
}
} // namespace

extern "C" {

int navletsim_i2c_register(const char* path, navletsim_chip* chip, uint8_t address) {
    // A handle without a chip inside is refused like a null one.
    if (path == nullptr || chip == nullptr || !chip->chip) return -1;
    return guarded([&] {
        fakedev::registerI2c(path, chip->chip, address);
        return 0;
    });
}

int navletsim_i2c_unregister(const char* path) {
    if (path == nullptr) return -1;
    return guarded([&] {
        fakedev::unregisterI2c(path);
        return 0;
    });
}

int navletsim_i2c_set_present(const char* path, int present) {
    if (path == nullptr) return -1;
    return guarded([&] {
        fakedev::setI2cPresent(path, present != 0);
        return 0;
    });
}

int navletsim_gpio_enable(int on) {
    return guarded([&] {
        fakedev::enableGpio(on != 0);
        return 0;
    });
}

int navletsim_gpio_inject_edge(int pin) {
    return guarded([&] {
        fakedev::injectEdge(pin);
        return 0;
    });
}

int navletsim_gpio_fail_open(const char* suffix) {
    if (suffix == nullptr) return -1;
    return guarded([&] {
        fakedev::failGpioOpen(suffix);
        return 0;
    });
}

int navletsim_gpio_clear_failures(void) {
    return guarded([] {
        fakedev::clearGpioFailures();
        return 0;
    });
}

int navletsim_gpio_exported(int pin) {
    return guarded([&] { return fakedev::gpioExported(pin) ? 1 : 0; });
}

int navletsim_gpio_wakes(int pin) {
    return guarded([&] { return fakedev::gpioWakes(pin); });
}

long navletsim_gpio_write_count(void) {
    return guarded([] { return static_cast<int>(fakedev::gpioWrites().size()); });
}

int navletsim_gpio_write_at(long i, char* path, size_t pathSize, char* text, size_t textSize) {
    return guarded([&] {
        // Works on a fresh copy of the record, so the entry cannot change while it is being copied
        // out. An index past the end returns -1, which also ends a simple loop.
        const auto all = fakedev::gpioWrites();
        if (i < 0 || static_cast<size_t>(i) >= all.size()) return -1;
        const auto& w = all[static_cast<size_t>(i)];
        if (copyText(w.path, path, pathSize) != 0) return -1;
        return copyText(w.text, text, textSize);
    });
}

long navletsim_gpio_opened_count(void) {
    return guarded([] { return static_cast<int>(fakedev::gpioOpened().size()); });
}

int navletsim_gpio_opened_at(long i, char* path, size_t pathSize) {
    return guarded([&] {
        const auto all = fakedev::gpioOpened();
        if (i < 0 || static_cast<size_t>(i) >= all.size()) return -1;
        return copyText(all[static_cast<size_t>(i)], path, pathSize);
    });
}

int navletsim_gpio_clear_record(void) {
    return guarded([] {
        fakedev::clearGpioRecord();
        return 0;
    });
}

} // extern "C"

// Interposed libc calls that serve registered /dev/i2c-* paths and the sysfs
// GPIO tree from virtual chips. Every descriptor handed out is a real one (a
// memfd, or an eventfd for a GPIO value file), so calls the fake does not
// know still behave sanely. Calls on anything else go straight to the next
// definition (libc, or a sanitizer runtime in front of it).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "fakedev_internal.hpp"

#define NAVLETSIM_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using namespace navletsim::fakedev::detail;

// Opens a fake file, or returns -2 when the path is not ours.
int fakeOpen(const char* cpath, int flags) {
    if (cpath == nullptr)
        return -2;
    Registry& r = registry();
    const std::string path(cpath);
    std::unique_lock lock(r.m);
    FakeFd f;
    f.path = path;
    int fd = -1;
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        fd = i2cOpen(it->second, flags, f);
    } else if (r.gpio && startsWith(path, GPIO_ROOT)) {
        fd = gpioOpen(r, path, flags, f);
    } else {
        return -2;
    }
    if (fd < 0)
        return -1;
    if (fd >= FAST_FDS) {
        real().close(fd);
        return failWith(EMFILE);
    }
    r.fds[fd] = std::move(f);
    r.fake[static_cast<std::size_t>(fd)].store(true, std::memory_order_release);
    return fd;
}

int fakeClose(int fd) {
    Registry& r = registry();
    {
        std::lock_guard lock(r.m);
        r.fds.erase(fd);
        r.fake[static_cast<std::size_t>(fd)].store(false, std::memory_order_release);
    }
    return real().close(fd);
}

ssize_t fakeRead(int fd, void* buf, size_t n) {
    FakeFd f;
    if (!snapshot(fd, f))
        return -2;
    switch (f.kind) {
        case Kind::I2c:
            return i2cRead(f, static_cast<std::uint8_t*>(buf), n);
        case Kind::GpioValue:
            return gpioValueRead(fd, buf, n);
        case Kind::GpioControl:
            return 0;
    }
    return 0;
}

// Poll with value files translated (see gpioPollPrepare); `handled` is false
// when no descriptor is fake, and the caller polls the real ones.
template <class CallReal>
int fakePoll(pollfd* fds, nfds_t n, bool& handled, CallReal&& callReal) {
    handled = false;
    if (fds == nullptr)
        return 0;
    bool any = false;
    for (nfds_t i = 0; i < n; ++i)
        any |= isFake(fds[i].fd);
    if (!any)
        return 0;
    handled = true;
    std::vector<pollfd> q(fds, fds + n);
    std::vector<int> pins(n, -1);
    const bool immediate = gpioPollPrepare(fds, n, q.data(), pins.data());
    const int rc = callReal(q.data(), immediate);
    if (rc < 0)
        return rc;
    return gpioPollFinish(fds, n, q.data(), pins.data());
}

template <class... Mode>
int openImpl(const char* path, int flags, Mode... mode) {
    const int fd = fakeOpen(path, flags);
    if (fd != -2)
        return fd;
    return real().open(path, flags, mode...);
}

mode_t modeArg(int flags, va_list ap) {
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(ap, int));
    return 0;
}

}  // namespace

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

NAVLETSIM_INTERPOSE int __open_2(const char* path, int flags) {
    return openImpl(path, flags);
}
NAVLETSIM_INTERPOSE int __open64_2(const char* path, int flags) {
    return openImpl(path, flags | O_LARGEFILE);
}

static int openatImpl(int dirfd, const char* path, int flags, mode_t mode) {
    if (path != nullptr && (path[0] == '/' || dirfd == AT_FDCWD)) {
        const int fd = fakeOpen(path, flags);
        if (fd != -2)
            return fd;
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

NAVLETSIM_INTERPOSE int __openat_2(int dirfd, const char* path, int flags) {
    return openatImpl(dirfd, path, flags, 0);
}
NAVLETSIM_INTERPOSE int __openat64_2(int dirfd, const char* path, int flags) {
    return openatImpl(dirfd, path, flags | O_LARGEFILE, 0);
}

NAVLETSIM_INTERPOSE int close(int fd) {
    if (isFake(fd))
        return fakeClose(fd);
    return real().close(fd);
}

NAVLETSIM_INTERPOSE ssize_t read(int fd, void* buf, size_t n) {
    if (isFake(fd)) {
        const ssize_t r = fakeRead(fd, buf, n);
        if (r != -2)
            return r;
    }
    return real().read(fd, buf, n);
}

NAVLETSIM_INTERPOSE ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
    if (isFake(fd)) {
        if (n > buflen)
            ::abort();
        const ssize_t r = fakeRead(fd, buf, n);
        if (r != -2)
            return r;
    }
    return real().read_chk(fd, buf, n, buflen);
}

NAVLETSIM_INTERPOSE ssize_t write(int fd, const void* buf, size_t n) {
    if (isFake(fd)) {
        FakeFd f;
        if (snapshot(fd, f)) {
            if (f.kind == Kind::I2c)
                return i2cWrite(fd, f, static_cast<const std::uint8_t*>(buf), n);
            return gpioWrite(fd, f, buf, n);
        }
    }
    return real().write(fd, buf, n);
}

NAVLETSIM_INTERPOSE int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (isFake(fd)) {
        FakeFd f;
        if (snapshot(fd, f))
            return i2cIoctl(fd, f, request, arg);
    }
    return real().ioctl(fd, request, arg);
}

NAVLETSIM_INTERPOSE int poll(pollfd* fds, nfds_t n, int timeout) {
    bool handled = false;
    const int rc = fakePoll(fds, n, handled, [&](pollfd* q, bool immediate) {
        return real().poll(q, n, immediate ? 0 : timeout);
    });
    if (handled)
        return rc;
    return real().poll(fds, n, timeout);
}

NAVLETSIM_INTERPOSE int __poll_chk(pollfd* fds, nfds_t n, int timeout, size_t fdslen) {
    if (fdslen / sizeof(pollfd) < n)
        ::abort();
    return poll(fds, n, timeout);
}

NAVLETSIM_INTERPOSE int ppoll(pollfd* fds, nfds_t n, const timespec* timeout,
                              const sigset_t* sigmask) {
    bool handled = false;
    const int rc = fakePoll(fds, n, handled, [&](pollfd* q, bool immediate) {
        const timespec zero{0, 0};
        return real().ppoll(q, n, immediate ? &zero : timeout, sigmask);
    });
    if (handled)
        return rc;
    return real().ppoll(fds, n, timeout, sigmask);
}

NAVLETSIM_INTERPOSE off_t lseek(int fd, off_t offset, int whence) noexcept {
    if (isFake(fd))
        return gpioSeek(fd, offset, whence);
    return real().lseek(fd, offset, whence);
}

NAVLETSIM_INTERPOSE off64_t lseek64(int fd, off64_t offset, int whence) noexcept {
    if (isFake(fd))
        return gpioSeek(fd, offset, whence);
    return real().lseek(fd, offset, whence);
}

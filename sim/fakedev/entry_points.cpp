// SPDX-License-Identifier: MIT
// Interposed libc calls that serve registered /dev/i2c-* paths and the sysfs
// GPIO tree from virtual chips. Every descriptor handed out is a real one (a
// memfd, or an eventfd for a GPIO value file), so calls the fake does not
// know still behave sanely. Calls on anything else go straight to the next
// definition (libc, or a sanitizer runtime in front of it).
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "fakedev_internal.hpp"

// Stands in front of the libc descriptor calls and decides for each one whether the fake or the
// next definition answers. The open family asks fakeOpen first; a path it serves gets a record in
// the registry's table and a flag in its array, while -2 means the path is not served. Later calls
// test the flag with isFake, and reads, writes and ioctls then copy the record with snapshot and
// choose a handler by its kind. The duplicating and range-closing calls let the system act first
// and then bring the table into line with the result.
#define NAVLETSIM_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace navletsim::fakedev::detail {

// Has three kinds of result: a descriptor, -1 with errno set, or -2 when the real call should run.
// Registered paths are tested before the prefix refusals, so a registered adapter is served while
// an unregistered one under the same prefix ends in ENOENT, unless hostDevices lets it through to
// the real open.
int fakeOpen(const char* cpath, int flags) {
    // A null path is left for the real open to judge.
    if (cpath == nullptr)
        return -2;
    Registry& r = registry();
    const std::string path(cpath);
    // The lock is held until return, so finding the device and recording the descriptor form one
    // step for other threads.
    std::unique_lock lock(r.m);
    FakeFd f;
    f.path = path;
    int fd = -1;
    if (auto it = r.i2c.find(path); it != r.i2c.end()) {
        fd = i2cOpen(it->second, flags, f);
    } else if (startsWith(path, I2C_PREFIX) && !r.hostDevices) {
        return failWith(ENOENT);  // never the host's own adapters
    } else if (auto chip = r.chips.find(path); chip != r.chips.end()) {
        fd = chardevOpen(chip->second, flags, f);
    } else if (startsWith(path, GPIOCHIP_PREFIX) && !r.hostDevices) {
        return failWith(ENOENT);  // nor its GPIO chips
    } else if (r.gpio && startsWith(path, GPIO_ROOT)) {
        fd = gpioOpen(r, path, flags, f);
    } else {
        return -2;
    }
    if (fd < 0)
        return -1;
    // The flag array has FAST_FDS slots, so a higher number could not be marked as fake. The close
    // comes before failWith, since it could change errno.
    if (fd >= FAST_FDS) {
        real().close(fd);
        return failWith(EMFILE);
    }
    // The record goes in before the flag is raised with release order, so a thread that sees the
    // flag also finds the record.
    r.fds[fd] = std::make_shared<FakeFd>(std::move(f));
    r.fake[static_cast<std::size_t>(fd)].store(true, std::memory_order_release);
    return fd;
}

}  // namespace navletsim::fakedev::detail

namespace {

using namespace navletsim::fakedev::detail;

// A descriptor the system just handed out cannot be a fake one: a record
// left on its number belongs to a descriptor closed behind the fake's back.
int fresh(int fd) {
    if (isFake(fd))
        forget(fd);
    return fd;
}

int fakeClose(int fd) {
    Registry& r = registry();
    {
        // The record is dropped before the real close. Once the number is free another thread may
        // get it from open, and a late cleanup would then delete that thread's record. The inner
        // block frees the mutex before the system call.
        std::lock_guard lock(r.m);
        dropFd(r, fd);
    }
    return real().close(fd);
}

ssize_t fakeRead(int fd, void* buf, size_t n) {
    FakeFd f;
    // The record may have vanished since the caller tested the flag; -2 then sends the read to the
    // real descriptor.
    if (!snapshot(fd, f))
        return -2;
    switch (f.kind) {
        case Kind::I2c:
            return i2cRead(f, static_cast<std::uint8_t*>(buf), n);
        case Kind::GpioValue:
        case Kind::GpioControl:
            return gpioRead(fd, buf, n);
        case Kind::GpioChip:
            // A chip descriptor has nothing to read: ENODEV once the chip is gone, EINVAL
            // otherwise.
            return failWith(f.gpioChip->gone ? ENODEV : EINVAL);
        case Kind::GpioRequest:
            if (f.gpioChip && f.gpioChip->gone)
                return failWith(ENODEV);
            return -2;  // events wait in the real descriptor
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
    // The real poll works on a copy, so the translated event masks never show in the caller's
    // array. The pins array remembers which entries were translated, with POLL_PLAIN for the rest.
    std::vector<pollfd> q(fds, fds + n);
    std::vector<int> pins(n, POLL_PLAIN);
    const bool immediate = gpioPollPrepare(fds, n, q.data(), pins.data());
    const int rc = callReal(q.data(), immediate);
    // On failure the caller's revents stay as they were.
    if (rc < 0)
        return rc;
    return gpioPollFinish(fds, n, q.data(), pins.data());
}

// The mode is a parameter pack, so the entry points without a mode pass none on.
template <class... Mode>
int openImpl(const char* path, int flags, Mode... mode) {
    const int fd = fakeOpen(path, flags);
    if (fd != -2)
        return fd;
    return fresh(real().open(path, flags, mode...));
}

mode_t modeArg(int flags, va_list ap) {
    // The variadic argument may be read only if the caller supplied one, which these flags tell.
    // O_TMPFILE spans several bits, one shared with O_DIRECTORY, so the whole mask is compared.
    // The type is int because the call was made with a variadic argument.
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
    // A relative path under a real directory descriptor is not matched, since its full name is
    // unknown here. With AT_FDCWD it is compared as written, without being resolved.
    if (path != nullptr && (path[0] == '/' || dirfd == AT_FDCWD)) {
        const int fd = fakeOpen(path, flags);
        if (fd != -2)
            return fd;
    }
    return fresh(real().openat(dirfd, path, flags, mode));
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
        // Keeps the promise of the fortified read: asking for 16 bytes into a buffer of 8 aborts.
        // For real descriptors the next definition gets buflen and makes the check.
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
        // If the record went away after the flag test, the write falls through to the real
        // descriptor.
        if (snapshot(fd, f)) {
            if (f.kind == Kind::I2c)
                return i2cWrite(fd, f, static_cast<const std::uint8_t*>(buf), n);
            if (f.kind == Kind::GpioChip || f.kind == Kind::GpioRequest)
                return failWith(EINVAL);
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
        if (snapshot(fd, f)) {
            // Character device kinds go to their own handler; sysfs GPIO files share the I2C one.
            if (f.kind == Kind::GpioChip || f.kind == Kind::GpioRequest)
                return chardevIoctl(f, request, arg);
            return i2cIoctl(fd, f, request, arg);
        }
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
    // Dividing the buffer size avoids the overflow that multiplying n by the entry size could
    // cause.
    if (fdslen / sizeof(pollfd) < n)
        ::abort();
    return poll(fds, n, timeout);
}

NAVLETSIM_INTERPOSE int ppoll(pollfd* fds, nfds_t n, const timespec* timeout,
                              const sigset_t* sigmask) {
    bool handled = false;
    const int rc = fakePoll(fds, n, handled, [&](pollfd* q, bool immediate) {
        const timespec zero{0, 0};
        // A zero timeout makes the call return at once when a translated file is already ready;
        // the signal mask applies either way.
        return real().ppoll(q, n, immediate ? &zero : timeout, sigmask);
    });
    if (handled)
        return rc;
    return real().ppoll(fds, n, timeout, sigmask);
}

// Interposed calls on a line request's descriptor that the fake does not
// serve reach its real pipe: reads, poll, select and epoll see its events.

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

// --- Duplicates and closes the fake must follow -----------------------------------------

NAVLETSIM_INTERPOSE int dup(int fd) noexcept {
    const int copy = real().dup(fd);
    // A copy of a fake descriptor takes part in the fake; for any other, a stale record on the new
    // number is cleared.
    if (copy >= 0)
        isFake(fd) ? adopt(fd, copy) : (void)fresh(copy);
    return copy;
}

static int dupOnto(int fd, int target, int copy) {
    // A failed call leaves the target open, and duplicating onto itself changes nothing, so the
    // table stays as it is.
    if (copy < 0 || copy == fd)
        return copy;
    // The system has silently closed the old target by this point, without passing through close.
    // If a real descriptor took its place, the target's fake record must go.
    if (isFake(fd))
        adopt(fd, copy);
    else if (isFake(target))
        forget(target);
    return copy;
}

NAVLETSIM_INTERPOSE int dup2(int fd, int target) noexcept {
    return dupOnto(fd, target, real().dup2(fd, target));
}

NAVLETSIM_INTERPOSE int dup3(int fd, int target, int flags) noexcept {
    return dupOnto(fd, target, real().dup3(fd, target, flags));
}

template <class Next>
static int fcntlImpl(Next next, int fd, int cmd, va_list ap) {
    // Every command's argument is an int or a pointer; pass it on as it came.
    void* arg = va_arg(ap, void*);
    const int rc = next(fd, cmd, arg);
    // Only these two commands create a descriptor; the others need no bookkeeping.
    if ((cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && rc >= 0)
        isFake(fd) ? adopt(fd, rc) : (void)fresh(rc);
    return rc;
}

NAVLETSIM_INTERPOSE int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    const int rc = fcntlImpl(real().fcntl, fd, cmd, ap);
    va_end(ap);
    return rc;
}

NAVLETSIM_INTERPOSE int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    // A libc without fcntl64 leaves that pointer null, so plain fcntl serves instead.
    const int rc = fcntlImpl(real().fcntl64 ? real().fcntl64 : real().fcntl, fd, cmd, ap);
    va_end(ap);
    return rc;
}

NAVLETSIM_INTERPOSE int close_range(unsigned first, unsigned last, int flags) noexcept {
    const int rc = real().close_range != nullptr
                       ? real().close_range(first, last, flags)
                       : static_cast<int>(::syscall(SYS_close_range, first, last, flags));
    // With CLOSE_RANGE_CLOEXEC the descriptors are only marked and stay open, so their records
    // must stay too. A failed call leaves the table alone as well.
    if (rc == 0 && !(flags & CLOSE_RANGE_CLOEXEC))
        forgetRange(first, last);
    return rc;
}

NAVLETSIM_INTERPOSE void closefrom(int lowest) noexcept {
    // Without a library closefrom, the kernel call gets the largest unsigned number as its upper
    // end.
    if (real().closefrom != nullptr)
        real().closefrom(lowest);
    else
        ::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u, 0);
    forgetRange(static_cast<unsigned>(lowest < 0 ? 0 : lowest), ~0u);
}

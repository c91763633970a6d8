// SPDX-License-Identifier: MIT
// The sysfs GPIO tree: export and unexport, and gpioN/{direction, edge,
// value, active_low} for exported pins. A value file is an eventfd that
// counts injected edges; poll reports POLLPRI|POLLERR while one is pending,
// and reading the file from offset 0 re-arms it.
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/eventfd.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev::detail {

namespace {

// Parses "/sys/class/gpio/gpioN/<file>"; false when the path is no such file.
bool parsePinFile(const std::string& path, int& pin, std::string& file) {
    // "/sys/class/gpio/gpio17/value" gives pin 17 and file "value". Both outputs are written
    // before the file name is checked, so they mean something only when the result is true.
    const std::string head = std::string(GPIO_ROOT) + "gpio";
    if (!startsWith(path, head.c_str()))
        return false;
    const auto slash = path.find('/', head.size());
    // A slash right after the head means that there is no number at all.
    if (slash == std::string::npos || slash == head.size())
        return false;
    const std::string number = path.substr(head.size(), slash - head.size());
    char* end = nullptr;
    const long n = std::strtol(number.c_str(), &end, 10);
    // The whole part must be a number: "gpiochip0/value" stops at the "c" and is refused.
    if (*end != '\0')
        return false;
    pin = static_cast<int>(n);
    file = path.substr(slash + 1);
    return file == "value" || file == "direction" || file == "edge" || file == "active_low";
}

std::string trimmed(std::string s) {
    // Lets "in\n", as echo writes it, compare equal to "in".
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

PathInfo gpioDescribe(const Registry& r, const std::string& path) {
    PathInfo info;
    const std::string root(GPIO_ROOT);
    int pin = -1;
    std::string file;
    // The root counts as a directory with or without its trailing slash.
    if (path + "/" == root || path == root) {
        info.type = PathInfo::Type::Directory;
    } else if (path == root + "export" || path == root + "unexport") {
        info.type = PathInfo::Type::File;
        info.permissions = 0200;
    } else if (parsePinFile(path + "/value", pin, file) && r.exported.contains(pin)) {
        info.type = PathInfo::Type::Directory;
    } else if (parsePinFile(path, pin, file) && r.exported.contains(pin)) {
        info.type = PathInfo::Type::File;
    } else {
        info.type = PathInfo::Type::Missing;
    }
    return info;
}

int gpioOpen(Registry& r, const std::string& path, int flags, FakeFd& f) {
    // Injected failures come before every other check, so they also apply to paths that do not
    // exist.
    for (const auto& [suffix, error] : r.failSuffixes) {
        if (endsWith(path, suffix))
            return failWith(error);
    }
    int pin = -1;
    std::string file;
    if (path == std::string(GPIO_ROOT) + "export" || path == std::string(GPIO_ROOT) + "unexport") {
        // The pin is not set here: gpioWrite and gpioRead recognise export and unexport by a
        // negative pin.
        f.kind = Kind::GpioControl;
    } else if (parsePinFile(path, pin, file)) {
        if (!r.exported.contains(pin))
            return failWith(ENOENT);
        f.kind = file == "value" ? Kind::GpioValue : Kind::GpioControl;
        f.pin = pin;
    } else {
        return failWith(ENOENT);
    }
    int fd = -1;
    // Non-blocking, because gpioRead drains it under the registry lock and must not wait there
    // when no edge is pending. The other files get a memfd just for a real descriptor number;
    // their content comes from the registry.
    if (f.kind == Kind::GpioValue)
        fd = ::eventfd(0, EFD_NONBLOCK | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
    else
        fd = ::memfd_create("navletsim-gpio", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd >= 0)
        r.opened.push_back(path);
    return fd;
}

ssize_t gpioWrite(int fd, const FakeFd& f, const void* buf, size_t n) {
    const std::string text(static_cast<const char*>(buf), n);
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Logged before any check, so refused writes appear in the list too.
    r.written.push_back({f.path, text});
    const std::string value = trimmed(text);
    // A write to a value file is only logged; the level that gpioRead reports comes from gpioEdge
    // and from direction writes.
    if (f.kind == Kind::GpioValue)
        return static_cast<ssize_t>(n);
    if (f.pin < 0) {
        char* end = nullptr;
        const long pin = std::strtol(value.c_str(), &end, 10);
        // The empty check is needed because strtol on an empty string also ends at the terminator.
        if (value.empty() || *end != '\0')
            return failWith(EINVAL);
        const bool exporting = endsWith(f.path, "/export");
        const int number = static_cast<int>(pin);
        // A chip's line behind the number is held by "sysfs" while exported.
        GpioLine* line = sysfsLine(r, number);
        if (exporting) {
            // A number is busy when it is already exported or when a character-device request or
            // holdLine has its line.
            if (r.exported.contains(number) || (line != nullptr && line->held))
                return failWith(EBUSY);
            r.exported.insert(number);
            if (line != nullptr) {
                line->held = true;
                line->consumer = "sysfs";
                line->flags = GPIO_V2_LINE_FLAG_INPUT;
                line->requestId = SYSFS_REQUEST;
            }
        } else if (r.exported.erase(number) == 0) {
            return failWith(EINVAL);
        } else {
            // Forgotten so that a new export starts again as "in" with edge "none". The level is
            // kept.
            r.direction.erase(number);
            r.edge.erase(number);
            releaseSysfsLine(r, number);
        }
        return static_cast<ssize_t>(n);
    }
    if (endsWith(f.path, "/direction")) {
        if (value != "in" && value != "out" && value != "high" && value != "low")
            return failWith(EINVAL);
        // "high" and "low" are outputs with a starting level, so they read back as "out".
        r.direction[f.pin] = value == "in" ? "in" : "out";
        // Keeps the flags that the line-info ioctl reports in step with the direction, but only
        // while sysfs itself holds the line.
        if (GpioLine* line = sysfsLine(r, f.pin);
            line != nullptr && line->held && line->requestId == SYSFS_REQUEST)
            line->flags = value == "in" ? GPIO_V2_LINE_FLAG_INPUT : GPIO_V2_LINE_FLAG_OUTPUT;
        // A plain "out" drives the level to 0, just as "low" does.
        if (value != "in")
            r.level[f.pin] = value == "high" ? 1 : 0;
    } else if (endsWith(f.path, "/edge")) {
        if (value != "none" && value != "rising" && value != "falling" && value != "both")
            return failWith(EINVAL);
        r.edge[f.pin] = value;
    }
    (void)fd;
    return static_cast<ssize_t>(n);
}

ssize_t gpioRead(int fd, void* buf, size_t n) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Looked up by number because the read moves the position stored in the registry's own entry.
    FakeFd* open = findFd(r, fd);
    if (open == nullptr)
        return failWith(EBADF);
    FakeFd& f = *open;
    if (f.pin < 0)
        return failWith(EIO);  // export and unexport are write-only
    if (f.gone)
        return failWith(ENODEV);
    // This default is what active_low reads, as it has no branch below.
    std::string content = "0\n";
    if (f.kind == Kind::GpioValue) {
        content = r.level[f.pin] ? "1\n" : "0\n";
        if (f.pos == 0) {
            // Reading from the start re-arms the file: pending edges are consumed.
            std::uint64_t count = 0;
            // One read clears the whole counter, so three pending edges end as a single wake-up.
            // With none pending it fails at once, and that result is ignored.
            [[maybe_unused]] auto drained = real().read(fd, &count, sizeof count);
        }
    } else if (endsWith(f.path, "/direction")) {
        // A pin whose direction was never written reads "in", matching how gpioEdge treats it.
        auto d = r.direction.find(f.pin);
        content = (d == r.direction.end() ? "in" : d->second) + "\n";
    } else if (endsWith(f.path, "/edge")) {
        auto e = r.edge.find(f.pin);
        content = (e == r.edge.end() ? "none" : e->second) + "\n";
    }
    if (f.pos >= static_cast<off_t>(content.size()))
        return 0;
    // Short reads continue where they stopped: with "1\n" and one byte at a time, the calls give
    // "1", then the newline, then 0 for the end.
    const size_t k = std::min(n, content.size() - static_cast<size_t>(f.pos));
    std::memcpy(buf, content.data() + f.pos, k);
    f.pos += static_cast<off_t>(k);
    return static_cast<ssize_t>(k);
}

void gpioEdge(Registry& r, int pin, bool rising) {
    // The caller holds the registry lock. The level is stored before the direction and edge
    // checks, so a value file shows it even when the edge wakes nobody.
    r.level[pin] = rising ? 1 : 0;
    auto d = r.direction.find(pin);
    if (d != r.direction.end() && d->second != "in")
        return;
    auto e = r.edge.find(pin);
    const std::string edge = e == r.edge.end() ? "none" : e->second;
    // With edge "rising", a falling edge stops here; with "none", both do.
    if (edge != "both" && edge != (rising ? "rising" : "falling"))
        return;
    // Each open value descriptor has its own eventfd, so one reader consuming the edge leaves it
    // pending for the others.
    for (const auto& [fd, f] : r.fds) {
        if (f->kind == Kind::GpioValue && f->pin == pin) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = real().write(fd, &one, sizeof one);
        }
    }
}

off_t gpioSeek(int fd, off_t offset, int whence) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    FakeFd* open = findFd(r, fd);
    if (open == nullptr)
        return failWith(EBADF);
    FakeFd& f = *open;
    if (f.kind != Kind::GpioControl && f.kind != Kind::GpioValue)
        return failWith(ESPIPE);
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = f.pos;
    else if (whence == SEEK_END)
        base = 2;
    else if (whence != SEEK_SET)
        return failWith(EINVAL);
    // A position past the end is allowed, and the next read then returns 0. Seeking to 0 consumes
    // nothing; only the read that follows re-arms the file.
    if (base + offset < 0)
        return failWith(EINVAL);
    f.pos = base + offset;
    return f.pos;
}

// Poll with value files translated: POLLPRI on a value file is an edge
// pending on its eventfd; POLLIN on a value file is always ready.
bool gpioPollPrepare(const pollfd* fds, nfds_t n, pollfd* q, int* pins) {
    bool immediate = false;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // Entries of other descriptors are left untouched, so the caller must fill q with a usable
    // copy and pins with a negative value that is neither marker. A true result means an answer is
    // ready and the real poll must not block.
    for (nfds_t i = 0; i < n; ++i) {
        auto it = r.fds.find(fds[i].fd);
        if (it == r.fds.end())
            continue;
        const FakeFd& f = *it->second;
        if (f.kind == Kind::GpioRequest && f.gpioChip && f.gpioChip->gone) {
            pins[i] = POLL_GONE_REQUEST;
            immediate = true;
            continue;
        }
        if (f.kind != Kind::GpioValue)
            continue;
        if (f.gone) {
            // The kernel answers a removed sysfs file at once, forever.
            pins[i] = POLL_GONE_VALUE;
            // The real poll should add nothing for this entry; gpioPollFinish builds the answer
            // from the marker.
            q[i].events = 0;
            immediate = true;
            continue;
        }
        pins[i] = f.pin;
        // An eventfd becomes readable once its counter is above zero, so a wait for POLLPRI turns
        // into POLLIN. A request for POLLIN alone becomes 0 here and sets immediate below.
        q[i].events = (fds[i].events & (POLLPRI | POLLERR)) ? POLLIN : 0;
        if (fds[i].events & POLLIN)
            immediate = true;
    }
    return immediate;
}

int gpioPollFinish(pollfd* fds, nfds_t n, const pollfd* q, const int* pins) {
    int count = 0;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    for (nfds_t i = 0; i < n; ++i) {
        // Descriptors that are not value files keep the real poll's result.
        short rev = q[i].revents;
        // The markers are tested before the pin check, which takes any number from 0 up as a live
        // value file.
        if (pins[i] == POLL_GONE_REQUEST) {
            rev = POLLHUP | POLLERR;
        } else if (pins[i] == POLL_GONE_VALUE) {
            rev = static_cast<short>(POLLPRI | POLLERR | (fds[i].events & POLLIN));
        } else if (pins[i] >= 0) {
            // Only POLLNVAL passes through; the eventfd's other bits would mean something else on
            // a sysfs file.
            rev = static_cast<short>(q[i].revents & POLLNVAL);
            if (q[i].revents & POLLIN) {
                // The counter is not drained here, so every poll reports the edge again until the
                // file is read from offset 0.
                rev |= POLLPRI | POLLERR;
                // A wake counts only when the caller asked for POLLPRI, not when it asked for
                // POLLERR alone.
                if (fds[i].events & POLLPRI)
                    ++r.wakes[pins[i]];
            }
            if (fds[i].events & POLLIN)
                rev |= POLLIN;
        }
        fds[i].revents = rev;
        // Like poll itself, this counts descriptors with a result, not events.
        if (rev != 0)
            ++count;
    }
    return count;
}

}  // namespace navletsim::fakedev::detail

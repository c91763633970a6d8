// SPDX-License-Identifier: MIT
// The registry of fake paths and descriptors, and the next definitions of
// the interposed functions.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev::detail {

// The table is built on the first call, so a call that arrives before this library's static
// constructors have run still finds it; C++ makes concurrent first calls wait for that one
// construction.
const Real& real() {
    static const Real r;
    return r;
}

Registry& registry() {
    // Never destroyed: descriptors may be used by threads still running while
    // the process exits.
    static Registry* r = new Registry;
    return *r;
}

// Takes no lock: the answer comes from the atomic flag alone, which adopt sets and dropFd clears.
// Numbers from FAST_FDS up never count as fake.
bool isFake(int fd) {
    return fd >= 0 && fd < FAST_FDS &&
           registry().fake[static_cast<std::size_t>(fd)].load(std::memory_order_acquire);
}

// The caller holds r.m, and the pointer is good only under that lock, since a dropFd on another
// thread can destroy the record.
FakeFd* findFd(Registry& r, int fd) {
    auto it = r.fds.find(fd);
    return it == r.fds.end() ? nullptr : it->second.get();
}

// Copies the record, so the caller can go on without the lock; `out` is untouched when the result
// is false.
bool snapshot(int fd, FakeFd& out) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end())
        return false;
    out = *it->second;
    return true;
}

// The caller holds r.m. A number without a record is fine: only its flag is cleared.
void dropFd(Registry& r, int fd) {
    auto it = r.fds.find(fd);
    if (it != r.fds.end()) {
        // Moving the pointer out keeps the record alive past the erase and makes the count exact.
        // With 5 and its duplicate 6, dropping 5 sees a count of 2, dropping 6 sees 1 and releases
        // the request.
        const std::shared_ptr<FakeFd> open = std::move(it->second);
        r.fds.erase(it);
        // Duplicates share the record: the last one gone closes the request.
        if (open.use_count() == 1 && open->kind == Kind::GpioRequest && open->gpioChip)
            chardevRelease(*open->gpioChip, open->offset, open->requestId);
    }
    if (fd >= 0 && fd < FAST_FDS)
        r.fake[static_cast<std::size_t>(fd)].store(false, std::memory_order_release);
}

void forget(int fd) {
    if (fd < 0 || fd >= FAST_FDS)
        return;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    dropFd(r, fd);
}

void forgetRange(unsigned first, unsigned last) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    std::vector<int> gone;
    // Without the clamp a `first` of 4294967295 would become -1, and the scan would start at the
    // lowest descriptor.
    for (auto it = r.fds.lower_bound(static_cast<int>(std::min(first, unsigned{INT32_MAX})));
         it != r.fds.end() && static_cast<unsigned>(it->first) <= last; ++it)
        gone.push_back(it->first);
    // Dropped in a second pass because dropFd erases from the map the loop above iterates over.
    for (const int fd : gone)
        dropFd(r, fd);
}

void adopt(int fd, int copy) {
    if (copy < 0 || copy >= FAST_FDS)
        return;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end()) {
        // `copy` may still carry a record from an earlier use of its number, which must not
        // outlive the duplication.
        dropFd(r, copy);
        return;
    }
    // Held before the drop: when `copy` equals `fd`, dropFd erases this very entry, and the extra
    // reference keeps the count at 2, so a GPIO request stays open.
    const std::shared_ptr<FakeFd> shared = it->second;
    dropFd(r, copy);
    r.fds[copy] = shared;
    r.fake[static_cast<std::size_t>(copy)].store(true, std::memory_order_release);
}

PathInfo describePath(const std::string& path) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // With hostDevices set, an unregistered path falls through to the default PathInfo; otherwise
    // it is reported Missing.
    if (startsWith(path, I2C_PREFIX) && (!r.hostDevices || r.i2c.contains(path))) {
        PathInfo info;
        info.type = PathInfo::Type::Missing;
        auto it = r.i2c.find(path);
        if (it != r.i2c.end() && it->second->present) {
            info.type = PathInfo::Type::CharDevice;
            // The number starts at index 9: "/dev/i2c-1" gives minor 1.
            info.minor = static_cast<unsigned>(std::strtoul(path.c_str() + 9, nullptr, 10));
        }
        return info;
    }
    if (startsWith(path, GPIOCHIP_PREFIX) && (!r.hostDevices || r.chips.contains(path))) {
        PathInfo info;
        info.type = PathInfo::Type::Missing;
        if (auto it = r.chips.find(path); it != r.chips.end()) {
            info.type = PathInfo::Type::CharDevice;
            info.major = GPIO_DEV_MAJOR;
            info.minor = static_cast<unsigned>(
                std::strtoul(path.c_str() + std::string_view(GPIOCHIP_PREFIX).size(), nullptr, 10));
        }
        return info;
    }
    // The second test matches the root directory written without its trailing slash.
    if (r.gpio && (startsWith(path, GPIO_ROOT) || path + "/" == GPIO_ROOT))
        return gpioDescribe(r, path);
    return {};
}

PathInfo describeFd(int fd) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end())
        return {};
    if (it->second->kind == Kind::GpioRequest)
        return {};  // the real descriptor (a pipe) answers
    // Answered from the record's own path, without a look at r.chips.
    if (it->second->kind == Kind::GpioChip) {
        PathInfo info;
        info.type = PathInfo::Type::CharDevice;
        info.major = GPIO_DEV_MAJOR;
        info.minor = static_cast<unsigned>(std::strtoul(
            it->second->path.c_str() + std::string_view(GPIOCHIP_PREFIX).size(), nullptr, 10));
        return info;
    }
    if (it->second->kind == Kind::I2c) {
        PathInfo info;
        info.type = PathInfo::Type::CharDevice;
        info.minor = static_cast<unsigned>(std::strtoul(it->second->path.c_str() + 9, nullptr, 10));
        return info;
    }
    return gpioDescribe(r, it->second->path);
}

bool startsWith(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 tries that position only.
    return s.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a longer suffix.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int failWith(int e) {
    errno = e;
    return -1;
}

}  // namespace navletsim::fakedev::detail

// The registry of fake paths and descriptors, and the next definitions of
// the interposed functions.
#include <dlfcn.h>

#include <cerrno>

#include "fakedev_internal.hpp"

namespace navletsim::fakedev::detail {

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

bool isFake(int fd) {
    return fd >= 0 && fd < FAST_FDS &&
           registry().fake[static_cast<std::size_t>(fd)].load(std::memory_order_acquire);
}

bool snapshot(int fd, FakeFd& out) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    auto it = r.fds.find(fd);
    if (it == r.fds.end())
        return false;
    out = it->second;
    return true;
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int failWith(int e) {
    errno = e;
    return -1;
}

}  // namespace navletsim::fakedev::detail

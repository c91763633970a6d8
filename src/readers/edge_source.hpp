// What the interrupt-driven reader waits on: rising edges of a GPIO line,
// from sysfs or from the GPIO character device.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>

namespace navletlib::gpio {

class EdgeSource {
public:
    virtual ~EdgeSource() = default;
    /// Waits up to `timeoutMs` for rising edges and consumes every edge seen
    /// so far. The time of the newest one in nanoseconds of CLOCK_MONOTONIC,
    /// or 0 when none came.
    virtual std::int64_t waitForEdge(int timeoutMs) = 0;

    /// A descriptor that ends a wait at once when it becomes readable (a
    /// stop's wake-up); -1: none. Not owned.
    void setWake(int fd) noexcept { wake_ = fd; }

protected:
    /// poll() on `source` for `events` and on the wake descriptor: true when
    /// `source` reported one of `wanted` (the wake descriptor makes it false).
    bool pollFor(int source, short events, short wanted, int timeoutMs) const noexcept {
        std::array<pollfd, 2> p{pollfd{source, events, 0}, pollfd{wake_, POLLIN, 0}};
        const nfds_t n = wake_ >= 0 ? 2 : 1;
        if (::poll(p.data(), n, timeoutMs) <= 0 || (n == 2 && (p[1].revents & POLLIN) != 0)) {
            return false;
        }
        return (p[0].revents & wanted) != 0;
    }

private:
    int wake_ = -1;
};

}  // namespace navletlib::gpio

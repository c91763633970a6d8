// SPDX-License-Identifier: MIT
// What the INT-line readers wait on: rising edges of a GPIO line (sysfs or a
// line of a GPIO character device) or of a Transport's interrupt source.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <string>

namespace navletlib::readers {

/// What one wait saw.
struct Edge {
    enum class Kind : std::uint8_t {
        None,  ///< time-out or a stop's wake-up
        Seen,  ///< one or more rising edges, consumed
        Lost,  ///< the line is gone for good (lostReason() says why)
    };
    Kind kind = Kind::None;
    std::int64_t ns = 0;  ///< Seen: the newest edge's time, CLOCK_MONOTONIC
};

class EdgeSource {
public:
    virtual ~EdgeSource() = default;
    /// Waits up to `timeoutMs` for rising edges and consumes every edge seen
    /// so far.
    virtual Edge waitForEdge(int timeoutMs) = 0;
    /// After a Lost answer: what went away, for the log and the caller.
    virtual std::string lostReason() const = 0;
    /// A descriptor that ends a wait at once when it becomes readable (a
    /// stop's wake-up); -1: none. Not owned.
    void setWake(int fd) noexcept { wake_ = fd; }

protected:
    /// poll() on `source` for `events` and on the wake descriptor: the
    /// source's returned events, 0 after a time-out, an error or a wake-up.
    short pollFor(int source, short events, int timeoutMs) const noexcept {
        std::array<pollfd, 2> p{pollfd{source, events, 0}, pollfd{wake_, POLLIN, 0}};
        const nfds_t n = wake_ >= 0 ? 2 : 1;
        if (::poll(p.data(), n, timeoutMs) <= 0 || (n == 2 && (p[1].revents & POLLIN) != 0)) {
            return 0;
        }
        return p[0].revents;
    }

private:
    int wake_ = -1;
};

}  // namespace navletlib::readers

// What the interrupt-driven reader waits on: rising edges of a GPIO line,
// from sysfs or from the GPIO character device.
#pragma once

#include <cstdint>

namespace navletlib::gpio {

class EdgeSource {
public:
    virtual ~EdgeSource() = default;
    /// Waits up to `timeoutMs` for rising edges and consumes every edge seen
    /// so far. The time of the newest one in nanoseconds of CLOCK_MONOTONIC,
    /// or 0 when none came.
    virtual std::int64_t waitForEdge(int timeoutMs) = 0;
};

}  // namespace navletlib::gpio

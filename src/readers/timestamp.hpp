// SPDX-License-Identifier: MIT
// The time stamp a reader gives each reading: CLOCK_MONOTONIC in nanoseconds.
#pragma once

#include <cstdint>
#include <ctime>

namespace navletlib::readers {

/// Now on CLOCK_MONOTONIC, in nanoseconds (no allocation, no failure on Linux).
inline std::int64_t monotonicNanoseconds() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 +
           static_cast<std::int64_t>(now.tv_nsec);
}

}  // namespace navletlib::readers

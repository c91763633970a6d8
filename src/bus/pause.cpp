// SPDX-License-Identifier: MIT
#include "bus/pause.hpp"

#include <cerrno>
#include <ctime>
#include <limits>

namespace navletlib {

void pause(std::chrono::nanoseconds duration) noexcept {
    if (duration.count() <= 0) {
        return;
    }
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec request{};
    // time_t has 32 bits on some boards (armhf): a longer pause is cut to
    // the longest it holds rather than wrapped into a negative time, which
    // would end the sleep at once.
    constexpr auto kLongest = std::numeric_limits<time_t>::max();
    request.tv_sec = secs.count() > kLongest ? kLongest : static_cast<time_t>(secs.count());
    request.tv_nsec = static_cast<long>((duration - secs).count());
    timespec remaining{};
    // clock_nanosleep reports the unslept time when a signal handler ran;
    // sleep again for exactly that much.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) {
        request = remaining;
    }
}

}  // namespace navletlib

#include "bus/pause.hpp"

#include <cerrno>
#include <ctime>

namespace navletlib {

void pause(std::chrono::nanoseconds duration) noexcept {
    if (duration.count() <= 0) {
        return;
    }
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec request{};
    request.tv_sec = static_cast<time_t>(secs.count());
    request.tv_nsec = static_cast<long>((duration - secs).count());
    timespec remaining{};
    // clock_nanosleep reports the unslept time when a signal handler ran;
    // sleep again for exactly that much.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) {
        request = remaining;
    }
}

} // namespace navletlib

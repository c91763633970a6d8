// What the readers share: stopping a worker and sleeping so that a stop can
// cut the sleep short.
#include "driver/impl.hpp"

#include <chrono>

namespace navletlib {

void BNO055::Impl::stopReader(std::atomic<bool>& running, std::thread& worker) {
    running.exchange(false);
    {
        // Taking the mutex orders the flag change before a worker's
        // predicate check, so the notification cannot be missed.
        std::lock_guard<std::mutex> lock(readerWakeMutex);
    }
    readerWake.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

namespace {

/// The longest single wait on the condition variable. Where time_t has 32
/// bits (32-bit ARM), the C library takes the absolute deadline in 32-bit
/// seconds of the monotonic clock: a period of more than about 68 years
/// wraps it into the past, and every wait would return at once (a worker
/// spinning through its sleep). Waits of at most a day stay in range.
constexpr std::chrono::hours kLongestWait{24};

} // namespace

void BNO055::Impl::readerSleepUntil(const std::atomic<bool>& running,
                                    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(readerWakeMutex);
    while (running.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return;
        }
        const auto until = deadline - now > kLongestWait ? now + kLongestWait : deadline;
        readerWake.wait_until(lock, until, [&] { return !running.load(); });
    }
}

} // namespace navletlib

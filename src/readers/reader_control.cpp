// What the readers share: stopping a worker and sleeping so that a stop can
// cut the sleep short.
#include "driver/impl.hpp"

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

void BNO055::Impl::readerSleepUntil(const std::atomic<bool>& running,
                                    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(readerWakeMutex);
    readerWake.wait_until(lock, deadline, [&] { return !running.load(); });
}

} // namespace navletlib

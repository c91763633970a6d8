// SPDX-License-Identifier: MIT
// What the readers share: stopping a worker (and waking an INT-line reader's
// wait), sleeping so that a stop can cut the sleep short, and releasing a
// record from one of its own workers.
#include "core/impl.hpp"

#include <sys/eventfd.h>

#include <chrono>
#include <utility>

namespace navletlib {

namespace {

bool isCurrentThread(const std::thread& worker) noexcept {
    return worker.joinable() && worker.get_id() == std::this_thread::get_id();
}

}  // namespace

void BNO055::Impl::stopReader(std::atomic<bool>& running, std::thread& worker) {
    running.exchange(false);
    {
        // Taking the mutex orders the flag change before a worker's
        // predicate check, so the notification cannot be missed.
        std::lock_guard<std::mutex> lock(readerWakeMutex);
    }
    readerWake.notify_all();
    if (&running == &irqRunning || &running == &eventRunning) {
        wakeIntLine();
    }
    // A worker cannot join itself: called from its own callback, the flag
    // alone ends it once the callback returns.
    bool other = false;
    {
        const std::lock_guard<std::mutex> handles(workerHandleMutex);
        other = worker.joinable() && !isCurrentThread(worker);
    }
    if (other) {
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

}  // namespace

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

std::string BNO055::interruptLineError() const {
    const MutexLock lock(impl_->intLineFaultMutex);
    return impl_->intLineFault;
}

void BNO055::Impl::wakeIntLine() noexcept {
    if (intLineWake.valid()) {
        static_cast<void>(::eventfd_write(intLineWake.get(), 1));
    }
    if (transport) {
        transport->cancelInterruptWait();
    }
}

void BNO055::Impl::release(std::unique_ptr<Impl> record) noexcept {
    if (!record) {
        return;
    }
    std::thread* own = nullptr;
    {
        const std::lock_guard<std::mutex> handles(record->workerHandleMutex);
        for (std::thread* worker : {&record->asyncThread, &record->rawAsyncThread,
                                    &record->irqThread, &record->eventThread}) {
            if (isCurrentThread(*worker)) {
                own = worker;
            }
        }
    }
    // Clears every flag and joins every other worker.
    record->stopReaders();
    if (own == nullptr) {
        return;  // the record's destructor closes the bus and frees the rest
    }
    // Released from inside a callback of one of its workers. Close the bus
    // now, as a release does. The workers work on the record alone: after
    // its callback returns this one sees its cleared flag (so no further
    // reading, and no automatic save), its wake condition, its callback
    // object and the logger for its end message, all in this record, which
    // it frees itself as its last step.
    {
        const MutexLock lock(record->busMutex);
        record->closeBus();
    }
    record->releasedOnWorker = std::this_thread::get_id();
    own->detach();
    static_cast<void>(record.release());  // now owned by that worker
}

void BNO055::Impl::workerEnded() noexcept {
    if (releasedOnWorker == std::this_thread::get_id()) {
        delete this;
    }
}

}  // namespace navletlib

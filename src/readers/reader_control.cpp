// What the readers share: stopping a worker, sleeping so that a stop can cut
// the sleep short, and releasing a record from one of its own workers.
#include "driver/impl.hpp"

#include <utility>

namespace navletlib {

namespace {

bool isCurrentThread(const std::thread& worker) noexcept {
    return worker.joinable() && worker.get_id() == std::this_thread::get_id();
}

} // namespace

void BNO055::Impl::stopReader(std::atomic<bool>& running, std::thread& worker) {
    running.exchange(false);
    {
        // Taking the mutex orders the flag change before a worker's
        // predicate check, so the notification cannot be missed.
        std::lock_guard<std::mutex> lock(readerWakeMutex);
    }
    readerWake.notify_all();
    // A worker cannot join itself: called from its own callback, the flag
    // alone ends it once the callback returns.
    if (worker.joinable() && !isCurrentThread(worker)) {
        worker.join();
    }
}

void BNO055::Impl::readerSleepUntil(const std::atomic<bool>& running,
                                    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(readerWakeMutex);
    readerWake.wait_until(lock, deadline, [&] { return !running.load(); });
}

void BNO055::Impl::release(std::unique_ptr<Impl> record) noexcept {
    if (!record) {
        return;
    }
    std::thread* own = nullptr;
    for (std::thread* worker : {&record->asyncThread, &record->rawAsyncThread, &record->irqThread}) {
        if (isCurrentThread(*worker)) {
            own = worker;
        }
    }
    // Clears every flag and joins every other worker.
    record->stopReaders();
    if (own == nullptr) {
        return; // the record's destructor closes the bus and frees the rest
    }
    // Released from inside a callback of one of its workers. Close the bus
    // now, as a release does; the caller frees the handle when this returns,
    // so the worker must not reach it again. After its callback returns the
    // worker only sees its cleared flag, its wake condition, its callback
    // object and the logger for its end message, all in this record, which
    // it frees itself as its last step. The automatic calibration save is
    // the one step after a callback that reads through the handle: switch
    // it off.
    record->closeBus();
    record->autoCalibrationEnabled = false;
    record->releasedOnWorker = std::this_thread::get_id();
    own->detach();
    static_cast<void>(record.release()); // now owned by that worker
}

void BNO055::Impl::workerEnded() noexcept {
    if (releasedOnWorker == std::this_thread::get_id()) {
        delete this;
    }
}

} // namespace navletlib

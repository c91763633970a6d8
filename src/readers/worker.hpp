// SPDX-License-Identifier: MIT
// One reader's worker: its run flag and thread handle (fields of the record),
// starting it, sleeping so that a stop cuts the sleep short, ending by
// itself, and stopping it (reader_control.cpp holds the rules of a stop and
// of a release from inside a callback).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "core/impl.hpp"

namespace navletlib::readers {

class Worker {
public:
    Worker(BNO055::Impl& impl, std::atomic<bool>& running, std::thread& thread) noexcept
        : impl_(impl), running_(running), thread_(thread) {}

    bool running() const noexcept { return running_.load(); }

    /// Joins a worker that ended by itself, so that a start begins afresh.
    void reap() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    /// Sets the run flag and runs `body` on a new thread, which hands the
    /// record back (Impl::workerEnded) as its very last step. The flag is
    /// cleared again when no thread can be made.
    template <typename Body>
    void launch(Body&& body) {
        running_.exchange(true);
        try {
            const std::lock_guard<std::mutex> handles(impl_.workerHandleMutex);
            thread_ = std::thread([&impl = impl_, work = std::forward<Body>(body)]() mutable {
                work();
                impl.workerEnded();
            });
        } catch (...) {
            running_.exchange(false);
            throw;
        }
    }

    /// Sleep until `deadline` or until a stop clears the flag.
    void sleepUntil(std::chrono::steady_clock::time_point deadline) {
        impl_.readerSleepUntil(running_, deadline);
    }

    /// The worker ends by itself: its thread is joined by the next start or stop.
    void endSelf() noexcept { running_.exchange(false); }

    /// Clear the flag, wake the worker and join it (not from its own thread).
    void stop() { impl_.stopReader(running_, thread_); }

private:
    BNO055::Impl& impl_;
    std::atomic<bool>& running_;
    std::thread& thread_;
};

}  // namespace navletlib::readers

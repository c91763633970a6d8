// SPDX-License-Identifier: MIT
// State of the libnavlet module shared by its devices: the devices alive (so
// that their readers can be stopped before the interpreter finalises), the
// Python callables still held by reader callbacks, and the queue that carries
// the library's messages to Python's logging.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "navletlib/types.hpp"

namespace navletpy {

class Device;

/// Messages of the devices that log into Python. Reader threads and the
/// library's own threads only push (no interpreter lock, no Python call);
/// a Python thread of the module takes them out and hands them to the
/// `libnavlet` logger, so a log call never waits for the interpreter lock
/// and a logging handler never runs while the library holds a lock.
class LogQueue {
public:
    struct Message {
        navletlib::LogLevel level;
        std::string text;
    };

    /// False once the queue is closed (at exit): the caller writes the
    /// message to standard error itself.
    bool push(navletlib::LogLevel level, std::string_view text);
    /// Waits without the interpreter lock until messages are queued or the
    /// queue is closed; empty only when it is closed and drained.
    std::vector<Message> take();
    /// What is queued now, without waiting.
    std::vector<Message> takeNow();
    void close();
    bool closed() const;

private:
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::deque<Message> messages_;
    bool closed_ = false;
};

struct ModuleState {
    /// Devices alive; changed and read with the interpreter lock held.
    std::set<Device*> devices;
    /// Python callables held for reader callbacks, alive in any form.
    std::atomic<std::int64_t> callables{0};
    LogQueue log;
    /// The Python thread emitting queued messages (None until first needed).
    pybind11::object logThread;
    /// Where exceptions raised in reader callbacks go (empty: dropped);
    /// read and replaced with the interpreter lock held.
    pybind11::object callbackErrorHandler;
};

/// The one state of this module (the library itself keeps none).
ModuleState& moduleState();

/// Called by `atexit`, before the interpreter finalises: stops the readers
/// of every device alive, waits for reader threads that still hold a Python
/// callable after their device went away, and emits the last messages.
void shutDown();

/// Starts the thread that emits queued messages, unless it runs already.
void ensureLogThread();

/// Writes one message in the library's standard-error format.
void writeStderrLine(navletlib::LogLevel level, std::string_view text) noexcept;

}  // namespace navletpy

// SPDX-License-Identifier: MIT
// The module's shared state, its exit handler and the thread that hands the
// library's messages to Python's logging.
#include "module_state.hpp"

#include <chrono>
#include <thread>

#include "device.hpp"
#include "log_line.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

using navletlib::LogLevel;

bool LogQueue::push(LogLevel level, std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(m_);
        if (closed_) {
            return false;
        }
        messages_.push_back({level, std::string(text)});
    }
    wake_.notify_one();
    return true;
}

std::vector<LogQueue::Message> LogQueue::take() {
    std::unique_lock<std::mutex> lock(m_);
    wake_.wait(lock, [&] { return closed_ || !messages_.empty(); });
    std::vector<Message> out(std::make_move_iterator(messages_.begin()),
                             std::make_move_iterator(messages_.end()));
    messages_.clear();
    return out;
}

std::vector<LogQueue::Message> LogQueue::takeNow() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<Message> out(std::make_move_iterator(messages_.begin()),
                             std::make_move_iterator(messages_.end()));
    messages_.clear();
    return out;
}

void LogQueue::close() {
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
    }
    wake_.notify_all();
}

bool LogQueue::closed() const {
    std::lock_guard<std::mutex> lock(m_);
    return closed_;
}

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

namespace {

int pythonLevel(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return 20;  // logging.INFO
        case LogLevel::Warning:
            return 30;  // logging.WARNING
        case LogLevel::Error:
            return 40;  // logging.ERROR
    }
    return 40;
}

/// Hands messages to the `libnavlet` logger (lock held). A handler that
/// raises is logging's own business; nothing escapes into the library.
void emit(const std::vector<LogQueue::Message>& messages) {
    if (messages.empty()) {
        return;
    }
    try {
        py::object logger = py::module_::import("logging").attr("getLogger")("libnavlet");
        for (const auto& message : messages) {
            try {
                logger.attr("log")(pythonLevel(message.level), message.text);
            } catch (py::error_already_set&) {
                // logging reports handler errors itself; a failure here (the
                // interpreter tearing down) leaves nothing to report to.
            }
        }
    } catch (py::error_already_set&) {
    }
}

/// Body of the logging thread: emit until the queue is closed and drained.
void runLogThread() {
    LogQueue& queue = moduleState().log;
    for (;;) {
        std::vector<LogQueue::Message> batch;
        {
            py::gil_scoped_release unlocked;
            batch = queue.take();
        }
        if (batch.empty()) {
            return;
        }
        emit(batch);
    }
}

}  // namespace

void ensureLogThread() {
    ModuleState& state = moduleState();
    if (state.logThread || state.log.closed()) {
        return;
    }
    py::object thread = py::module_::import("threading")
                            .attr("Thread")("target"_a = py::cpp_function(&runLogThread),
                                            "name"_a = "libnavlet-log", "daemon"_a = true);
    thread.attr("start")();
    state.logThread = std::move(thread);
}

void shutDown() {
    ModuleState& state = moduleState();
    // Stop every live device's readers. Each device is kept alive (and
    // closing it from another thread refused) while its readers stop.
    std::vector<py::object> alive;
    for (Device* device : state.devices) {
        alive.push_back(py::cast(device, py::return_value_policy::reference));
    }
    for (py::object& object : alive) {
        Device& device = object.cast<Device&>();
        if (device.closed()) {
            continue;
        }
        device.withoutGil([](navletlib::BNO055& d) {
            d.stopAsyncReading();
            d.stopRawAsyncReading();
            d.stopInterruptDrivenReading();
            d.stopMotionEventReading();
            return 0;
        });
    }
    // A device freed from inside one of its own callbacks leaves that reader
    // thread to end by itself; it still drops its callables under the lock.
    // Give such threads time to finish before the interpreter goes away.
    const auto held = [&] {
        std::int64_t n = 0;
        for (Device* device : state.devices) {
            n += device->heldCallables();
        }
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state.callables.load() > held() && std::chrono::steady_clock::now() < deadline) {
        py::gil_scoped_release unlocked;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.callbackErrorHandler = py::object();
    // The readers' last messages, then the logging thread ends.
    state.log.close();
    if (state.logThread) {
        py::object thread = std::move(state.logThread);
        thread.attr("join")();
    }
    emit(state.log.takeNow());
}

void writeStderrLine(LogLevel level, std::string_view text) noexcept {
    navletlib::writeLogLine(level, text);
}

}  // namespace navletpy

// SPDX-License-Identifier: MIT
// The object behind a Python BNO055: one device of the class library (until
// close), the Python callables its readers hold, and how its messages go out.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include <pybind11/pybind11.h>

#include "navletlib/bno055.hpp"

namespace navletpy {

/// A strong reference to a Python callable, shared by the copies of one
/// reader callback and by the device's own record of it (for the garbage
/// collector). The reference is read, replaced and dropped only with the
/// interpreter lock held, whichever thread releases the last share.
using SharedCallable = std::shared_ptr<pybind11::object>;

/// Takes over `callable` without touching its reference count.
SharedCallable share(pybind11::object&& callable);

/// Where a device's messages go: standard error (the library's format) or,
/// on request, the `libnavlet` logger through the module's queue.
struct LogRoute {
    std::atomic<bool> toPython{false};
};

class Device {
public:
    enum Reader { AllData = 0, Raw = 1, Interrupt = 2, Events = 3 };

    Device(std::uint8_t address, std::string_view path)
        : device_(std::make_unique<navletlib::BNO055>(address, path)),
          log_(std::make_shared<LogRoute>()) {
        init();
    }
    explicit Device(const navletlib::BNO055::UARTConfig& config)
        : device_(std::make_unique<navletlib::BNO055>(config)), log_(std::make_shared<LogRoute>()) {
        init();
    }
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /// The device; raises ValueError once closed.
    navletlib::BNO055& get();
    bool closed() const noexcept { return !device_; }

    /// Stops the readers, closes the bus and frees the device (also from
    /// one of its own reader callbacks). Idempotent.
    void close();

    /// Runs `call` on the device without the interpreter lock. While it runs,
    /// close() from another thread is refused instead of pulling the device
    /// away under it.
    template <typename Call>
    auto withoutGil(Call&& call) {
        navletlib::BNO055& device = get();
        ++busy_;
        struct Done {
            int& busy;
            ~Done() { --busy; }  // runs after the lock is taken back
        } done{busy_};
        pybind11::gil_scoped_release unlocked;
        return call(device);
    }

    /// Records the callable a reader now calls (lock held).
    void keep(Reader reader, SharedCallable callable) { callables_[reader] = std::move(callable); }

    void logToPython(bool enable);

    // Garbage collector support (lock held).
    int traverse(visitproc visit, void* arg) const;
    void clear();
    /// Callables held in this device's record.
    int heldCallables() const;

private:
    void init();
    void release() noexcept;

    std::unique_ptr<navletlib::BNO055> device_;
    std::array<SharedCallable, 4> callables_;
    std::shared_ptr<LogRoute> log_;
    int busy_ = 0;  // calls running without the lock; guarded by the lock
};

}  // namespace navletpy

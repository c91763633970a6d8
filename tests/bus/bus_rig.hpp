// A device wired to a fresh virtual chip over one of the three buses, with a
// logger that records every message and whether the bus mutex was held while
// it was emitted.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/impl.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"

namespace bustest {

using navletlib::BNO055;
using navletlib::LogLevel;
using Clock = std::chrono::steady_clock;

enum class Kind { Transport, I2C, UART };

inline std::string kindName(Kind k) {
    switch (k) {
    case Kind::Transport:
        return "Transport";
    case Kind::I2C:
        return "I2C";
    case Kind::UART:
        return "UART";
    }
    return "?";
}

inline const auto kAllKinds = ::testing::Values(Kind::Transport, Kind::I2C, Kind::UART);

struct Message {
    LogLevel level;
    std::string text;
    bool mutexHeld; ///< busMutex was held (by anyone) while the message was emitted
    bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << "{" << int(m.level) << ", \"" << m.text << "\", held=" << m.mutexHeld << "}";
}

/// True when another thread cannot take the mutex right now. Probed from a
/// helper thread, because try_lock on a mutex the caller holds is undefined.
inline bool heldByAnyone(navletlib::Mutex& m) {
    bool taken = false;
    std::thread probe([&] {
        taken = m.try_lock();
        if (taken) {
            m.unlock();
        }
    });
    probe.join();
    return !taken;
}

inline std::string uniqueI2cPath() {
    static std::atomic<int> next{0};
    return "/dev/i2c-navlet-bustest-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

/// Response time-out on the serial bus while the chip answers: the library's
/// default, long enough that a busy machine's scheduling of the virtual
/// chip's thread never makes an answer late (a 20 ms time-out was missed).
inline constexpr double kUartTimeoutSec = 0.1;
/// Response time-out for a stretch in which the chip stays silent: short,
/// so that the unanswered probes of a failing reconnection do not make the
/// tests slow. Nothing may need an answer meanwhile.
inline constexpr double kUartSilenceTimeoutSec = 0.02;

class Rig {
public:
    explicit Rig(Kind kind, navletsim::ChipTiming timing = {}) : kind_(kind) {
        chip = std::make_shared<navletsim::VirtualChip>(timing);
        switch (kind) {
        case Kind::Transport: {
            auto transport = std::make_unique<navletsim::SimTransport>(chip);
            probe = transport->probe();
            device = std::make_unique<BNO055>(std::move(transport));
            break;
        }
        case Kind::I2C:
            path = uniqueI2cPath();
            i2c = std::make_unique<navletsim::fakedev::I2cRegistration>(path, chip, 0x28);
            device = std::make_unique<BNO055>(0x28, path);
            break;
        case Kind::UART: {
            uart = std::make_unique<navletsim::UartResponder>(chip);
            path = uart->slavePath();
            BNO055::UARTConfig config;
            config.device = path;
            config.timeout_sec = kUartTimeoutSec;
            device = std::make_unique<BNO055>(config);
            break;
        }
        }
        device->setLogger([this](LogLevel level, std::string_view text) {
            const bool held = heldByAnyone(impl().busMutex);
            std::lock_guard<std::mutex> lock(messagesMutex_);
            messages_.push_back({level, std::string(text), held});
        });
    }

    ~Rig() {
        device.reset(); // closes the bus before the chip's ways in go away
    }

    Kind kind() const { return kind_; }
    /// The serial bus's response time-out from now on (other buses have none).
    void setUartTimeout(double seconds) { impl().uartTimeoutSec = seconds; }
    BNO055::Impl& impl() { return navletlib::ImplAccess::of(*device); }

    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(messagesMutex_);
        return messages_;
    }
    void clearMessages() {
        std::lock_guard<std::mutex> lock(messagesMutex_);
        messages_.clear();
    }

    /// Counters as a triple (write, read, reconnect).
    navletlib::Diagnostics diagnostics() const { return device->getDiagnostics(); }

    std::shared_ptr<navletsim::VirtualChip> chip;
    std::shared_ptr<navletsim::TransportProbe> probe;             // Transport only
    std::unique_ptr<navletsim::fakedev::I2cRegistration> i2c;      // I2C only
    std::unique_ptr<navletsim::UartResponder> uart;                // UART only
    std::unique_ptr<BNO055> device;
    std::string path;

private:
    Kind kind_;
    std::mutex messagesMutex_;
    std::vector<Message> messages_;
};

inline navletsim::Fault fault(navletsim::FaultKind kind, navletsim::Match match, int count) {
    navletsim::Fault f;
    f.kind = kind;
    f.match = match;
    f.count = count;
    return f;
}

} // namespace bustest

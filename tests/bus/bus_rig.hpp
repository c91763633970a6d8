// SPDX-License-Identifier: MIT
// A device wired to a fresh virtual chip over one of the three buses (the
// rig of tests/support), with a log that also records whether the bus mutex
// was held while each message was emitted.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/impl.hpp"
#include "faults.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "paths.hpp"
#include "private_record.hpp"
#include "rig.hpp"

namespace bustest {

using navletlib::BNO055;
using navletlib::LogLevel;
using Clock = std::chrono::steady_clock;
using support::Bus;
using support::busName;
using support::fault;
using support::kAllBuses;
using support::kUartTimeoutSec;
namespace chipreg = support::chipreg;

struct Message {
    LogLevel level;
    std::string text;
    bool mutexHeld;  ///< busMutex was held (by anyone) while the message was emitted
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

/// Response time-out for a stretch in which the chip stays silent: short,
/// so that the unanswered probes of a failing reconnection do not make the
/// tests slow. Nothing may need an answer meanwhile.
inline constexpr double kUartSilenceTimeoutSec = 0.02;

class Rig : public support::Rig {
public:
    explicit Rig(Bus bus, navletsim::ChipTiming timing = {})
        : support::Rig(bus, std::make_shared<navletsim::VirtualChip>(timing)) {
        device.setLogger(log.logger(probe, [this] { return heldByAnyone(impl().busMutex); }));
    }

    Bus kind() const { return bus(); }
    /// The serial bus's response time-out from now on (other buses have none).
    void setUartTimeout(double seconds) { impl().uartTimeoutSec = seconds; }
    BNO055::Impl& impl() { return support::record(device); }

    std::vector<Message> messages() const {
        std::vector<Message> out;
        for (const auto& e : log.entries()) {
            out.push_back({e.level, e.text, e.busLocked});
        }
        return out;
    }
    void clearMessages() { log.clear(); }

    navletlib::Diagnostics diagnostics() const { return device.getDiagnostics(); }
};

}  // namespace bustest

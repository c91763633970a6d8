// Shared pieces of the driver tests: a device on the virtual chip with its
// messages captured, and comparison of the chip's write log against a table
// of expected (page, register, bytes) rows with minimum waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "driver/impl.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"

namespace drivertest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
namespace chipreg = navletsim::chipreg;

/// Every message a device logs, with the moment it was logged.
class LogSink {
public:
    struct Entry {
        navletlib::LogLevel level;
        std::string text;
        Clock::time_point time;
    };

    navletlib::BNO055::Logger logger() {
        return [this](navletlib::LogLevel level, std::string_view text) {
            std::lock_guard<std::mutex> lock(m_);
            entries_.push_back({level, std::string(text), Clock::now()});
        };
    }
    std::vector<Entry> entries() const {
        std::lock_guard<std::mutex> lock(m_);
        return entries_;
    }
    /// The texts only, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries()) {
            out.push_back(e.text);
        }
        return out;
    }
    int count(std::string_view text) const {
        int n = 0;
        for (const auto& e : entries()) {
            n += e.text == text ? 1 : 0;
        }
        return n;
    }
    const Entry* find(std::string_view text) const {
        std::lock_guard<std::mutex> lock(m_);
        for (const auto& e : entries_) {
            if (e.text == text) {
                found_ = e;
                return &found_;
            }
        }
        return nullptr;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_);
        entries_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<Entry> entries_;
    mutable Entry found_{};
};

/// A device on an in-process virtual chip. The chip starts powered on, in
/// CONFIG mode; no begin() has run.
struct SimDevice {
    std::shared_ptr<navletsim::VirtualChip> chip;
    std::shared_ptr<navletsim::TransportProbe> probe;
    LogSink log;
    navletlib::BNO055 device;

    explicit SimDevice(
        std::shared_ptr<navletsim::VirtualChip> c = std::make_shared<navletsim::VirtualChip>())
        : chip(std::move(c)), device(makeTransport(chip, probe)) {
        device.setLogger(log.logger());
    }
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    navletlib::BNO055::Impl& impl() { return navletlib::ImplAccess::of(device); }

private:
    static std::unique_ptr<navletlib::Transport> makeTransport(
        const std::shared_ptr<navletsim::VirtualChip>& chip,
        std::shared_ptr<navletsim::TransportProbe>& probe) {
        auto transport = std::make_unique<navletsim::SimTransport>(chip);
        probe = transport->probe();
        return transport;
    }
};

/// A fault that makes the chip refuse `count` matching transactions.
inline navletsim::Fault refusal(navletsim::Match match, int count,
                                std::optional<std::uint8_t> reg = std::nullopt) {
    navletsim::Fault f;
    f.kind = navletsim::FaultKind::Fail;
    f.count = count;
    f.match = match;
    f.reg = reg;
    return f;
}

/// Make the device reconnect now: three refused temperature reads escalate
/// to a reconnection, after which the read succeeds.
inline void forceReconnection(SimDevice& sim) {
    sim.chip->injectFault(refusal(navletsim::Match::Reads, 3, chipreg::TEMP));
    const auto before = sim.device.getDiagnostics().reconnect_attempts;
    EXPECT_TRUE(sim.device.getTemperatureNoexcept().has_value());
    EXPECT_EQ(sim.device.getDiagnostics().reconnect_attempts, before + 1);
}

/// One expected write: what reached the chip, and the least time that must
/// pass before the next write (or, for the last row, before the operation
/// returned).
struct W {
    std::uint8_t reg;
    Bytes bytes;
    std::chrono::milliseconds after{0};
    std::uint8_t page = 0;
};

inline std::string describe(std::uint8_t page, std::uint8_t reg, const Bytes& bytes) {
    char head[32];
    std::snprintf(head, sizeof head, "p%u %02X <-", page, reg);
    std::string out = head;
    for (auto b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        out += hex;
    }
    return out;
}

/// The chip's accepted writes since its log was last cleared must be exactly
/// `want`, in order, each taken by the chip, with at least the given waits.
inline void expectWrites(const navletsim::VirtualChip& chip, const std::vector<W>& want,
                         Clock::time_point end) {
    const auto got = chip.writes();
    std::vector<std::string> gotText, wantText;
    for (const auto& row : got) {
        gotText.push_back(describe(row.page, row.reg, row.bytes));
    }
    for (const auto& row : want) {
        wantText.push_back(describe(row.page, row.reg, row.bytes));
    }
    ASSERT_EQ(gotText, wantText);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].outcome, navletsim::Outcome::Ok) << "the chip dropped " << gotText[i];
        const auto next = i + 1 < got.size() ? got[i + 1].time : end;
        EXPECT_GE(next - got[i].time, want[i].after) << "too little time after " << gotText[i];
    }
    EXPECT_TRUE(chip.violations().empty()) << chip.violations().front().what;
}

/// Run `action`, then compare the writes it made against `want`.
template <typename Action>
void expectSequence(navletsim::VirtualChip& chip, Action action, const std::vector<W>& want) {
    chip.clearLog();
    action();
    expectWrites(chip, want, Clock::now());
}

}  // namespace drivertest

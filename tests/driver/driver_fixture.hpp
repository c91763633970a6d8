// SPDX-License-Identifier: MIT
// Shared pieces of the driver tests: comparison of the chip's write log
// against a table of expected (page, register, bytes) rows with minimum
// waits, and a forced reconnection. The device on the chip, its log and the
// faults come from tests/support.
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

#include "bytes.hpp"
#include "faults.hpp"
#include "log_sink.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "registers.hpp"
#include "rig.hpp"

namespace drivertest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::Bytes;
namespace chipreg = support::chipreg;

/// Short names of the registers the tests name most, from the chip's table.
inline constexpr std::uint8_t OPR = chipreg::OPR_MODE;
inline constexpr std::uint8_t PWR = chipreg::PWR_MODE;
inline constexpr std::uint8_t PAGE = chipreg::PAGE_ID;
inline constexpr std::uint8_t TRIG = chipreg::SYS_TRIGGER;
inline constexpr std::uint8_t UNITS = chipreg::UNIT_SEL;
inline constexpr std::uint8_t MAP = chipreg::AXIS_MAP_CONFIG;
inline constexpr std::uint8_t SIGN = chipreg::AXIS_MAP_SIGN;
inline constexpr std::uint8_t OFFSETS = chipreg::OFFSETS;

using support::LogSink;
using support::refusal;
/// A device on an in-process virtual chip.
using SimDevice = support::Rig;

/// A chip with the boot of a real one.
inline std::shared_ptr<navletsim::VirtualChip> defaultChip() {
    return std::make_shared<navletsim::VirtualChip>();
}

/// A chip that boots in 30 ms instead.
inline std::shared_ptr<navletsim::VirtualChip> quickChip() {
    navletsim::ChipTiming t;
    t.boot = 30ms;
    return std::make_shared<navletsim::VirtualChip>(t);
}

/// A fixture whose tests share one device: brought up by begin(Mode) on the
/// chip MakeChip gives, once per test suite. Suite, the fixture that derives
/// from it, gives each such fixture a device of its own.
template <typename Suite, navletlib::OpMode Mode,
          std::shared_ptr<navletsim::VirtualChip> (*MakeChip)() = defaultChip>
class SharedDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new SimDevice(MakeChip());
        ASSERT_TRUE(sim_->device.begin(Mode));
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }

    static inline SimDevice* sim_ = nullptr;
};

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

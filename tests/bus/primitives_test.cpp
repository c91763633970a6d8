// SPDX-License-Identifier: MIT
// The retrying register primitives over each bus: results, counters,
// messages (with whether the bus mutex was held), pauses and escalation.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus/internals.hpp"
#include "bus/open_failure.hpp"
#include "bus_rig.hpp"

namespace bustest {
namespace {

using navletsim::FaultKind;
using navletsim::Match;
using std::chrono::milliseconds;

// Runs the retrying register primitives through a `Rig`, which pairs the library with a simulated
// chip, once per bus kind. The table test opens the bus, arranges a fault, snapshots the
// diagnostics, performs one primitive and compares its result, log, counter differences and
// elapsed time with the row. The remaining tests cover a read allowed a single attempt before
// escalation, the state left by a write that failed for good, a device that cannot be opened, and
// the length limit of the raw block write. Message texts are compared whole, so the constants here
// must match the library's wording exactly.
const std::string kReadRetry = "I2C/UART read failed, retrying...";
const std::string kReadPermanent = "I2C/UART read failed permanently";
const std::string kWriteRetry = "I2C/UART write failed, retrying...";
const std::string kWritePermanent = "I2C/UART write failed permanently";
const std::string kWriteLenRetry = "I2C/UART writeLen failed, retrying...";
const std::string kWriteLenPermanent = "I2C/UART writeLen failed permanently";
// The one message expected of `readLen`. It has no retry or permanent-failure counterpart, because
// a frame is given up without a reconnection.
const std::string kDrop = "I2C/UART readLen drop (frame skipped)";
const std::string kReconnecting = "Attempting to reconnect I2C and reinitialize BNO055...";
const std::string kNotDetected = "Reconnection failed: BNO055 not detected or failed to boot";

enum class Op { Read8, Write8, WriteLen, ReadLen };

// Holds 0x40, 0x41 and so on up to 0x55 at index 21. The bytes all differ, so a shifted or
// shortened block shows in the register that is checked.
std::array<std::uint8_t, 22> block() {
    std::array<std::uint8_t, 22> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    return b;
}

// Issues one call of the chosen primitive with fixed arguments and passes on its success flag.
// Bytes read are dropped here; the table judges reads by flag, log and counters only.
bool run(Rig& rig, Op op) {
    auto& impl = rig.impl();
    std::uint8_t byte = 0;
    std::array<std::uint8_t, 6> out{};
    const auto data = block();
    switch (op) {
        case Op::Read8:
            return impl.read8(chipreg::CHIP_ID, byte);
        case Op::Write8:
            return impl.write8(chipreg::UNIT_SEL, 0x01);
        case Op::WriteLen:
            return impl.writeLen(chipreg::OFFSETS, data.data(),
                                 static_cast<std::uint8_t>(data.size()));
        case Op::ReadLen:
            return impl.readLen(0x08, out.data(), static_cast<std::uint8_t>(out.size()));
    }
    // Every enumerator returns inside the switch; this line only gives the function a value on the
    // remaining path.
    return false;
}

/// What a primitive that fails for good logs: its three retries, the
/// reconnection that finds no chip (both with the bus mutex held), and its
/// permanent failure.
std::vector<Message> failedForGood(const std::string& retry, const std::string& permanent) {
    // The false flag says that the bus mutex was not held when the warning was logged, unlike the
    // two reconnection messages in the list below.
    const Message retrying{LogLevel::Warning, retry, false};
    return {retrying,
            retrying,
            retrying,
            {LogLevel::Warning, kReconnecting, true},
            {LogLevel::Error, kNotDetected, true},
            {LogLevel::Error, permanent, false}};
}

// One scenario of the table. The three counters are differences over the single call, so whatever
// the opening of the bus adds beforehand does not matter.
struct Row {
    const char* name;
    Op op;
    int failures;  // injected refusals of the next transactions; -1: the chip goes silent
    bool result;
    std::vector<Message> messages;
    std::uint32_t readFailures;
    std::uint32_t writeFailures;
    std::uint32_t reconnects;
    // A lower bound only: a busy machine may stretch the call but cannot shorten its pauses.
    std::chrono::microseconds minPause;
};

// Each failed attempt of the first three primitives costs a 5 ms pause, so two failures give at
// least 10 ms. Failing for good takes three such pauses (15 ms) plus the 100 + 1000 ms of a
// reconnection that finds no chip, and counts four failures: three retried attempts and the
// permanent one. `readLen` follows other rules: it gets through after five failures, drops the
// frame at the sixth, and logs nothing before that.
const Row kRows[] = {
    {"Read8RecoversOnSecondAttempt",
     Op::Read8,
     1,
     true,
     {{LogLevel::Warning, kReadRetry, false}},
     1,
     0,
     0,
     milliseconds(5)},
    {"Write8RecoversOnSecondAttempt",
     Op::Write8,
     1,
     true,
     {{LogLevel::Warning, kWriteRetry, false}},
     0,
     1,
     0,
     milliseconds(5)},
    {"WriteLenRecoversOnThirdAttempt",
     Op::WriteLen,
     2,
     true,
     {{LogLevel::Warning, kWriteLenRetry, false}, {LogLevel::Warning, kWriteLenRetry, false}},
     0,
     2,
     0,
     milliseconds(10)},
    {"ReadLenRecoversAfterReopen",
     Op::ReadLen,
     5,
     true,
     {},
     5,
     0,
     0,
     std::chrono::microseconds(7500)},
    {"ReadLenDropsFrame",
     Op::ReadLen,
     6,
     false,
     {{LogLevel::Warning, kDrop, false}},
     6,
     0,
     0,
     std::chrono::microseconds(7500)},
    {"Read8FailsForGood", Op::Read8, -1, false, failedForGood(kReadRetry, kReadPermanent), 4, 0, 1,
     milliseconds(15 + 100 + 1000)},
    {"Write8FailsForGood", Op::Write8, -1, false, failedForGood(kWriteRetry, kWritePermanent), 0, 4,
     1, milliseconds(15 + 100 + 1000)},
    {"WriteLenFailsForGood", Op::WriteLen, -1, false,
     failedForGood(kWriteLenRetry, kWriteLenPermanent), 0, 4, 1, milliseconds(15 + 100 + 1000)},
};

class Primitives : public ::testing::TestWithParam<std::tuple<Bus, Row>> {};

TEST_P(Primitives, FailureTable) {
    const auto& [kind, row] = GetParam();
    Rig rig(kind);
    // Opening comes before the fault is armed, so the injected refusals are left for the primitive
    // under test.
    ASSERT_TRUE(rig.impl().open_i2c());
    if (row.failures > 0) {
        // The fault has to match the direction of the primitive, or it would stay armed and the
        // call would succeed at once.
        const Match match =
            (row.op == Op::Read8 || row.op == Op::ReadLen) ? Match::Reads : Match::Writes;
        rig.chip->injectFault(fault(FaultKind::Fail, match, row.failures));
    } else {
        rig.chip->setSilent(true);
        // On UART a silent chip is noticed only by a time-out, so this setting decides how long
        // each attempt against it lasts.
        rig.setUartTimeout(kUartSilenceTimeoutSec);
    }
    const auto before = rig.diagnostics();

    const auto start = Clock::now();
    const bool result = run(rig, row.op);
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(result, row.result);
    EXPECT_EQ(rig.messages(), row.messages);
    const auto after = rig.diagnostics();
    EXPECT_EQ(after.read_failures - before.read_failures, row.readFailures);
    EXPECT_EQ(after.write_failures - before.write_failures, row.writeFailures);
    EXPECT_EQ(after.reconnect_attempts - before.reconnect_attempts, row.reconnects);
    EXPECT_GE(elapsed, row.minPause);
    // A true result alone could hide a lost write, so the simulated register is read directly,
    // past the bus.
    if (row.result && row.op == Op::Write8) {
        EXPECT_EQ(rig.chip->peek(0, chipreg::UNIT_SEL), 0x01);
    }
    // Offset 21 is the last of the 22 bytes and should hold 0x55, which shows that the block
    // arrived to its end.
    if (row.result && row.op == Op::WriteLen) {
        EXPECT_EQ(rig.chip->peek(0, chipreg::OFFSETS + 21), block()[21]);
    }
    // The probe exists for the Transport bus. Two openings are the explicit one at the start of
    // the test and the reopening inside `readLen`; both the recovering and the dropping row pass
    // through it.
    if (row.op == Op::ReadLen && rig.probe) {
        EXPECT_EQ(rig.probe->closes.load(), 1) << "readLen closes and reopens the bus once";
        EXPECT_EQ(rig.probe->opens.load(), 2);
    }
}

// Runs the full product of buses and rows. The generated name joins bus and row, so row names must
// stay unique and use only characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Buses, Primitives,
                         ::testing::Combine(kAllBuses, ::testing::ValuesIn(kRows)),
                         [](const auto& info) {
                             return busName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

class PerBus : public ::testing::TestWithParam<Bus> {};

TEST_P(PerBus, Read8WithOneRetryEscalatesAtOnce) {
    Rig rig(GetParam());
    ASSERT_TRUE(rig.impl().open_i2c());
    // A single refusal uses up the only attempt allowed below and leaves the reconnection's own
    // reads undisturbed.
    rig.chip->injectFault(fault(FaultKind::Fail, Match::Reads, 1));
    std::uint8_t id = 0;
    EXPECT_TRUE(rig.impl().read8(chipreg::CHIP_ID, id, 1));
    EXPECT_EQ(id, 0xA0);
    // one attempt, one warning, then a reconnection whose probes succeed, and
    // the final attempt
    const auto messages = rig.messages();
    // An assertion, since the indexing below needs these entries. The size is a minimum because
    // the reconnection may log more in between.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], (Message{LogLevel::Warning, kReadRetry, false}));
    EXPECT_EQ(messages[1], (Message{LogLevel::Warning, kReconnecting, true}));
    // The restored message is the last one because the successful final attempt logs nothing.
    EXPECT_EQ(
        messages.back(),
        (Message{LogLevel::Info, "BNO055 reconnected successfully and state restored", true}));
    EXPECT_EQ(rig.diagnostics().reconnect_attempts, 1u);
    EXPECT_EQ(rig.diagnostics().read_failures, 1u);
}

// The bus is not opened explicitly here, so the primitives open it themselves. After the write has
// given up, a plain read must work again, which shows that the failure leaves the bus usable.
TEST_P(PerBus, WriteThatFailsForGoodReturnsNormally) {
    Rig rig(GetParam());
    rig.chip->setSilent(true);
    rig.setUartTimeout(kUartSilenceTimeoutSec);
    rig.impl().write8(chipreg::UNIT_SEL, 0x01);  // the caller carries on as if it had worked
    rig.chip->setSilent(false);
    rig.setUartTimeout(kUartTimeoutSec);
    std::uint8_t id = 0;
    EXPECT_TRUE(rig.impl().read8(chipreg::CHIP_ID, id));
    // Three retried attempts and the permanent failure. The later read does not touch this
    // counter.
    EXPECT_EQ(rig.diagnostics().write_failures, 4u);
}

INSTANTIATE_TEST_SUITE_P(Buses, PerBus, kAllBuses,
                         [](const auto& info) { return busName(info.param); });

// A bus whose device cannot be opened: every attempt logs the opening's own
// failure (with the mutex held, since the open runs inside the attempt) and
// counts as a failed attempt.
class ClosedBus : public ::testing::TestWithParam<Bus> {};

TEST_P(ClosedBus, EveryAttemptTriesToOpenAgain) {
    const Bus kind = GetParam();
    Rig rig(kind);
    std::string openError;
    std::string openReason;  // the system's, in a message of its own
    if (kind == Bus::Transport) {
        // A Transport that is absent logs no opening error, so both strings stay empty and the
        // expected log below is shorter.
        rig.probe->present = false;
    } else if (kind == Bus::I2C) {
        navletsim::fakedev::setI2cPresent(rig.path, false);
        openError = "Failed to open I2C device: " + rig.path;
        openReason = navletlib::openFailureReason(navletlib::BusKind::I2C, rig.path, ENOENT);
    } else {
        // A vanished serial adapter: its path is gone. (An unplugged
        // pseudo-terminal's number may be handed to another test's
        // terminal at once, so the device is pointed at a path no one uses.)
        const std::string gone = "/dev/navlet-vanished-tty-" + std::to_string(::getpid());
        // The process id keeps the path distinct between test processes that run at the same time.
        rig.impl().uartDevice = gone;
        openError = "Failed to open UART port: " + gone;
        openReason = navletlib::openFailureReason(navletlib::BusKind::UART, gone, ENOENT);
    }
    EXPECT_FALSE(rig.device.getTemperatureNoexcept());  // one register read
    std::vector<Message> want;
    // With an opening error the full log has 13 entries: three attempts of three messages, the
    // reconnection warning, one more error pair and the permanent failure. For a Transport it has
    // 5.
    for (int i = 0; i < 3; ++i) {
        if (!openError.empty()) {
            want.push_back({LogLevel::Error, openError, true});
            want.push_back({LogLevel::Error, openReason, true});
        }
        want.push_back({LogLevel::Warning, kReadRetry, false});
    }
    want.push_back({LogLevel::Warning, kReconnecting, true});
    // The reconnection stops at its own failed opening, so the message about an undetected chip is
    // not expected here, and no further opening follows.
    if (!openError.empty()) {
        want.push_back({LogLevel::Error, openError, true});
        want.push_back({LogLevel::Error, openReason, true});
    }
    want.push_back({LogLevel::Error, kReadPermanent, false});
    EXPECT_EQ(rig.messages(), want) << busName(kind);
    EXPECT_EQ(rig.diagnostics().read_failures, 4u);
    EXPECT_EQ(navletsim::fakedev::openFakeDescriptors(), 0) << "no descriptor left open";
    // Device presence is set through a free function rather than the rig, so it is put back for
    // later tests. The checks above are all non-fatal, which means this step is reached even when
    // one of them fails.
    if (kind == Bus::I2C) {
        navletsim::fakedev::setI2cPresent(rig.path, true);
    }
}

// The raw block write refuses more than 31 bytes on descriptor buses without
// any system call; a Transport gets the call whatever the length.
class RawWrite : public ::testing::TestWithParam<Bus> {};

TEST_P(RawWrite, BlockLimitOnDescriptorBuses) {
    std::array<std::uint8_t, 32> data{};
    const Bus kind = GetParam();
    Rig rig(kind);
    ASSERT_TRUE(rig.impl().open_i2c());
    // Empties the chip's log so that the zero checked below speaks for the refused write alone.
    rig.chip->clearLog();
    // The raw function is called directly, without the primitive that would otherwise take the
    // mutex, so the test holds it.
    const navletlib::MutexLock lock(rig.impl().busMutex);
    if (kind == Bus::Transport) {
        // Both writes must reach the Transport, hence a difference of two. The result of the
        // 32-byte one is ignored, as only the call itself matters.
        const int before = rig.probe->operations.load();
        EXPECT_TRUE(
            navletlib::bus::Internals::writeLen_raw(rig.impl(), chipreg::OFFSETS, data.data(), 22));
        navletlib::bus::Internals::writeLen_raw(rig.impl(), 0x40, data.data(), 32);
        EXPECT_EQ(rig.probe->operations.load(), before + 2);
    } else {
        // One byte over the limit. This must run before the 31-byte write, which would fill the
        // log and the UART's received bytes and spoil the two emptiness checks.
        EXPECT_FALSE(navletlib::bus::Internals::writeLen_raw(rig.impl(), 0x40, data.data(), 32))
            << busName(kind);
        EXPECT_EQ(rig.chip->logSize(), 0u) << busName(kind);
        if (rig.uart) {
            EXPECT_TRUE(rig.uart->receivedBytes().empty());
        }
        // 0x40 to 0x5E: 31 writable registers.
        EXPECT_TRUE(navletlib::bus::Internals::writeLen_raw(rig.impl(), 0x40, data.data(), 31))
            << busName(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, ClosedBus, kAllBuses, support::busParamName);
INSTANTIATE_TEST_SUITE_P(Buses, RawWrite, kAllBuses, support::busParamName);

}  // namespace
}  // namespace bustest

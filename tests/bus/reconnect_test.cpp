// SPDX-License-Identifier: MIT
// Reconnection: a chip reset behind the library's back gets the mirrored
// configuration back; a chip that never answers, answers with another
// identity or never boots ends it with the right message.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bus/internals.hpp"
#include "bus_rig.hpp"

namespace bustest {
namespace {

using navletlib::AxisMapConfig;
using navletlib::AxisMapSign;
using navletlib::OpMode;
using navletsim::FaultKind;
using navletsim::Match;
using std::chrono::milliseconds;

// Exercises the reconnection, both through `read8`, which escalates to it after failed attempts,
// and by calling `Internals::reconnect` directly under the bus mutex. The restore test gives the
// library's mirror values unlike the chip's defaults, resets the chip, and then compares the log
// of register writes, their spacing and the final registers with that mirror. A helper thread
// keeps the chip silent until the reconnection is logged, so that the earlier attempts are sure to
// fail. The failure table stops the sequence at different stages and checks how far it got by its
// messages and minimum duration.
const std::string kReconnecting = "Attempting to reconnect I2C and reinitialize BNO055...";
const std::string kRestored = "BNO055 reconnected successfully and state restored";

// Falls by 3 per byte from 0xF0 (240) to 0xB1 (177) at index 21. No byte is zero and none repeats,
// so a missing or misplaced one stands out against the zeros expected when no offsets are
// restored.
std::array<std::uint8_t, 22> offsetPattern() {
    std::array<std::uint8_t, 22> b{};
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(0xF0 - 3 * i);
    }
    return b;
}

/// Mirror a configuration that differs from the chip's power-on state in
/// every restored register.
void mirrorConfiguration(BNO055::Impl& impl, bool withOffsets) {
    // Only fields of the library's object are set here; nothing is sent to the chip. This mode is
    // expected back as 0x0C in the last write of the reconnection.
    impl.currentMode = OpMode::NDOF;
    impl.axisRemap = AxisMapConfig::P0;  // 0x21
    impl.axisSign = AxisMapSign::P7;     // 0x05
    // Comes back as the 0x80 written to `SYS_TRIGGER` after the reset.
    impl.extCrystal = true;
    impl.unitSel = 0x00;  // the chip powers on with 0x80
    // The block below is filled in either way, so the run without offsets proves that this flag,
    // not the content, decides whether they are written.
    impl.offsetsValid = withOffsets;
    impl.cachedOffsets = offsetPattern();
}

/// Keeps the chip booting (silent) until the library starts its
/// reconnection, then lets it finish its boot: the retries before the
/// reconnection meet a silent chip however late the test's thread runs.
class BootHeldUntilReconnection {
public:
    // Silence is set before the thread starts, so the caller cannot reach a booted chip first. The
    // rig must outlive this object, as the thread works on it.
    explicit BootHeldUntilReconnection(Rig& rig) : rig_(rig) {
        rig_.chip->setNeverBoots(true);
        releaser_ = std::thread([this] {
            // The limit keeps a library that never reconnects from hanging the test: the chip is
            // released after 60 seconds at the latest, and the join in the destructor can finish.
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (!reconnecting() && Clock::now() < deadline) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            rig_.chip->setNeverBoots(false);
        });
    }
    // Waits for the thread, which uses this object and the rig. The constructor always starts it,
    // so no joinable check is needed.
    ~BootHeldUntilReconnection() { releaser_.join(); }
    BootHeldUntilReconnection(const BootHeldUntilReconnection&) = delete;
    BootHeldUntilReconnection& operator=(const BootHeldUntilReconnection&) = delete;

private:
    bool reconnecting() {
        const auto messages = rig_.messages();
        return std::any_of(messages.begin(), messages.end(),
                           [](const Message& m) { return m.text == kReconnecting; });
    }

    Rig& rig_;
    std::thread releaser_;
};

// One write the reconnection must make. The gap is a minimum, measured between the logged times of
// neighbouring writes.
struct Expected {
    std::uint8_t reg;
    std::vector<std::uint8_t> bytes;
    milliseconds minGapBefore;  // since the previous expected write
};

class Reconnect : public ::testing::TestWithParam<Bus> {};

/// A bus, and whether an offset block is recorded.
class ReconnectRestore : public ::testing::TestWithParam<std::tuple<Bus, bool>> {};

TEST_P(ReconnectRestore, RestoresTheMirrorIntoAChipResetBehindTheLibrarysBack) {
    const auto [bus, withOffsets] = GetParam();
    Rig rig(bus);
    ASSERT_TRUE(rig.impl().open_i2c());
    mirrorConfiguration(rig.impl(), withOffsets);
    // The log is cleared after the reset, so it will hold the reconnection's traffic and the index
    // of each write matches the list below.
    rig.chip->brownOut();  // power-on values, and silence while it boots
    rig.chip->clearLog();

    const auto start = Clock::now();
    std::uint8_t id = 0;
    {
        // The inner block ends the helper, and joins its thread, before the results are examined.
        BootHeldUntilReconnection held(rig);
        EXPECT_TRUE(rig.impl().read8(chipreg::CHIP_ID, id));
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(id, 0xA0);
    EXPECT_EQ(rig.diagnostics().reconnect_attempts, 1u);
    // The 10 ms between the bounds belong to the extra offset write: the gaps listed below add up
    // to 735 ms with it and 725 ms without.
    EXPECT_GE(elapsed, milliseconds(withOffsets ? 865 : 855));

    const auto messages = rig.messages();
    ASSERT_FALSE(messages.empty());
    // Searched for rather than indexed, because the warnings of the failed attempts come before
    // it.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        Message{LogLevel::Warning, kReconnecting, true}),
              messages.end());
    EXPECT_EQ(messages.back(), (Message{LogLevel::Info, kRestored, true}));

    // The writes of the reconnection, in order, with their waits.
    std::vector<Expected> want = {
        {chipreg::SYS_TRIGGER, {0x20}, milliseconds(0)},
        {chipreg::PWR_MODE, {0x00}, milliseconds(600 + 50)},
        {chipreg::PAGE_ID, {0x00}, milliseconds(10)},
        {chipreg::SYS_TRIGGER, {0x80}, milliseconds(0)},
        {chipreg::UNIT_SEL, {0x00}, milliseconds(10)},
        {chipreg::OPR_MODE, {0x00}, milliseconds(10)},
        {chipreg::AXIS_MAP_CONFIG, {0x21}, milliseconds(25)},
        {chipreg::AXIS_MAP_SIGN, {0x05}, milliseconds(10)},
    };
    // The offset block goes in while the chip is still in mode 0x00, after the axis registers and
    // before the final mode switch.
    if (withOffsets) {
        const auto block = offsetPattern();
        want.push_back({chipreg::OFFSETS, {block.begin(), block.end()}, milliseconds(10)});
    }
    want.push_back({chipreg::OPR_MODE, {0x0C}, milliseconds(10)});

    const auto writes = rig.chip->writes();
    // Fatal on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(writes.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("write " + std::to_string(i));
        EXPECT_EQ(writes[i].page, 0);
        EXPECT_EQ(writes[i].reg, want[i].reg);
        EXPECT_EQ(writes[i].bytes, want[i].bytes);
        EXPECT_EQ(writes[i].outcome, navletsim::Outcome::Ok);
        // The first write has no predecessor to measure from.
        if (i > 0) {
            EXPECT_GE(writes[i].time - writes[i - 1].time, want[i].minGapBefore);
        }
    }

    // The chip now holds exactly the mirror.
    std::this_thread::sleep_for(milliseconds(10));  // let the last mode switch take effect
    EXPECT_EQ(rig.chip->peek(0, chipreg::OPR_MODE), 0x0C);
    EXPECT_EQ(rig.chip->peek(0, chipreg::UNIT_SEL), 0x00);
    EXPECT_EQ(rig.chip->peek(0, chipreg::AXIS_MAP_CONFIG), 0x21);
    EXPECT_EQ(rig.chip->peek(0, chipreg::AXIS_MAP_SIGN), 0x05);
    const auto block = offsetPattern();
    // Without a recorded block the registers must still be zero, which shows that the cached
    // pattern was not sent.
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(rig.chip->peek(0, static_cast<std::uint8_t>(chipreg::OFFSETS + i)),
                  withOffsets ? block[i] : 0)
            << i;
    }
    EXPECT_TRUE(rig.chip->violations().empty());
}

TEST_P(Reconnect, SlowBootAfterTheResetIsWaitedFor) {
    navletsim::ChipTiming timing;
    // The boot outlasts the 600 ms wait by 50 ms, so success depends on the library going on to
    // wait for the chip instead of giving up at its first silence.
    timing.boot = milliseconds(650);  // longer than the fixed wait after the reset
    Rig rig(GetParam(), timing);
    ASSERT_TRUE(rig.impl().open_i2c());
    // `reconnect` is called with the bus mutex already held, as its messages in the failure table
    // also expect.
    const navletlib::MutexLock lock(rig.impl().busMutex);
    EXPECT_TRUE(navletlib::bus::Internals::reconnect(rig.impl()));
}

/// The chip refuses the next write to register Reg.
template <std::uint8_t Reg>
void refuseNextWriteTo(navletsim::VirtualChip& chip) {
    // The register is a template argument so that each instance is a plain function. `FailureRow`
    // stores a function pointer, which could not carry a captured value.
    chip.injectFault(fault(FaultKind::Fail, Match::Writes, 1, Reg));
}

struct FailureRow {
    const char* name;
    void (*arrange)(navletsim::VirtualChip&);
    std::vector<Message> messages;
    milliseconds minDuration;
};

// The durations tell the stages apart. A wrong identity is probed until 1100 ms have passed; a
// chip that stays down after the reset takes 1200 ms. A refused reset write may end after 100 ms,
// before the boot wait, while a refused axis write comes only after it, at 750 ms or more. The two
// refused writes log no error of the reconnection's own, just the opening warning.
const FailureRow kFailures[] = {
    {"WrongIdentity",
     [](navletsim::VirtualChip& chip) { chip.setChipId(0x55); },
     {{LogLevel::Warning, kReconnecting, true},
      {LogLevel::Error, "Reconnection failed: BNO055 not detected or failed to boot", true}},
     milliseconds(100 + 1000)},
    {"NeverBootsAfterReset",
     [](navletsim::VirtualChip& chip) { chip.setNeverBoots(true); },
     {{LogLevel::Warning, kReconnecting, true},
      {LogLevel::Error, "Reconnection failed: BNO055 did not boot after reset", true}},
     milliseconds(100 + 600 + 500)},
    {"ResetWriteRefused",
     refuseNextWriteTo<chipreg::SYS_TRIGGER>,
     {{LogLevel::Warning, kReconnecting, true}},
     milliseconds(100)},
    {"RestoreWriteRefused",
     refuseNextWriteTo<chipreg::AXIS_MAP_CONFIG>,
     {{LogLevel::Warning, kReconnecting, true}},
     milliseconds(100 + 600 + 50)},
};

class ReconnectFailure : public ::testing::TestWithParam<std::tuple<Bus, FailureRow>> {};

TEST_P(ReconnectFailure, EndsWithItsMessageAndFalse) {
    const auto& [kind, row] = GetParam();
    Rig rig(kind);
    ASSERT_TRUE(rig.impl().open_i2c());
    row.arrange(*rig.chip);

    const auto start = Clock::now();
    // Starts as true, so the check below passes only if the call really returned false.
    bool result = true;
    {
        // The lock ends with this block, before the messages and diagnostics are read.
        const navletlib::MutexLock lock(rig.impl().busMutex);
        result = navletlib::bus::Internals::reconnect(rig.impl());
    }
    EXPECT_FALSE(result);
    EXPECT_GE(Clock::now() - start, row.minDuration);
    // Compares the whole log, so an extra message fails the row as surely as a missing one.
    EXPECT_EQ(rig.messages(), row.messages);
    EXPECT_EQ(rig.diagnostics().reconnect_attempts, 1u);
    EXPECT_GE(rig.impl().fd, 0) << "the bus stays open when only the chip failed";
}

INSTANTIATE_TEST_SUITE_P(Buses, Reconnect, kAllBuses,
                         [](const auto& info) { return busName(info.param); });
// Runs each bus twice, with and without a recorded offset block, and the suffix keeps the two
// names distinct.
INSTANTIATE_TEST_SUITE_P(Buses, ReconnectRestore, ::testing::Combine(kAllBuses, ::testing::Bool()),
                         [](const auto& info) {
                             return busName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_WithOffsets" : "_WithoutOffsets");
                         });
INSTANTIATE_TEST_SUITE_P(Buses, ReconnectFailure,
                         ::testing::Combine(kAllBuses, ::testing::ValuesIn(kFailures)),
                         [](const auto& info) {
                             return busName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace bustest

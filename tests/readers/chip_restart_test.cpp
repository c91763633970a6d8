// SPDX-License-Identifier: MIT
// A chip that restarts behind the library's back (brown-out, watchdog) comes
// back in Config with its power-on settings and answers every read with
// zeros. The device must notice, say so, count it and write its recorded
// configuration again, and must never hand out a reading that only a chip
// that is not measuring can give.
#include <gtest/gtest.h>

#include "reader_fixture.hpp"

using namespace readertest;
using navletlib::AxisMapConfig;
using navletlib::OpMode;

namespace {

constexpr std::string_view kDetected = "BNO055 reset detected";

bool zeroQuaternion(const navletlib::Quaternion& q) {
    return q.w == 0 && q.x == 0 && q.y == 0 && q.z == 0;
}

/// A device after begin(NDOF) with a placement the chip does not power up
/// with, so that a restart visibly loses it.
class ChipRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dev.begin(OpMode::NDOF));
        dev.setAxisRemap(AxisMapConfig::P0);
        ASSERT_EQ(sim.chip->peek(0, chipreg::AXIS_MAP_CONFIG), 0x21);
        sim.log.clear();
    }

    /// The chip runs NDOF with the recorded placement again.
    bool restored() const {
        return sim.chip->mode() == navletsim::Mode::NDOF &&
               sim.chip->peek(0, chipreg::AXIS_MAP_CONFIG) == 0x21 &&
               sim.chip->peek(0, chipreg::UNIT_SEL) == 0x00;
    }

    SimDevice sim;
    BNO055& dev = sim.device;
};

TEST_F(ChipRestart, TheGettersNeverDeliverTheZerosOfARestartedChip) {
    sim.chip->restart();
    ASSERT_EQ(sim.chip->mode(), navletsim::Mode::Config);

    // The first fusion reading after the restart is refused and the check it
    // starts restores the chip at once.
    EXPECT_FALSE(dev.getGravityNoexcept().has_value());
    EXPECT_TRUE(restored());
    EXPECT_EQ(dev.getDiagnostics().unexpected_resets, 1u);
    EXPECT_EQ(sim.log.countPrefix(kDetected), 1);
    EXPECT_EQ(sim.log.count("BNO055 reconnected successfully and state restored"), 1);

    sim.chip->restart();
    EXPECT_FALSE(dev.getQuaternionNoexcept().has_value());
    EXPECT_TRUE(restored());
    sim.chip->restart();
    EXPECT_FALSE(dev.getAllDataNoexcept().has_value());
    EXPECT_TRUE(restored());
    EXPECT_EQ(dev.getDiagnostics().unexpected_resets, 3u);

    // The restored chip measures again.
    const auto g = dev.getGravityNoexcept();
    ASSERT_TRUE(g.has_value());
    EXPECT_GT(g->x * g->x + g->y * g->y + g->z * g->z, 50.0f);
}

template <typename R>
class ReaderOnRestartingChip : public ReaderCase<R, ChipRestart> {};
TYPED_TEST_SUITE(ReaderOnRestartingChip, Readers, ReaderNames);

// The raw reader's outputs can be zeros legitimately, so only its periodic
// check can see the restart.
TYPED_TEST(ReaderOnRestartingChip, NoticesARestartWithoutAFailedTransaction) {
    using R = TypeParam;
    ASSERT_NO_FATAL_FAILURE(this->startAndWait(100.0, 5));
    const auto before = this->dev.getDiagnostics();

    this->sim.chip->restart();
    EXPECT_TRUE(waitFor([&] { return this->restored(); }, 5000ms));
    R::stop(this->dev);

    const auto after = this->dev.getDiagnostics();
    EXPECT_EQ(after.unexpected_resets, before.unexpected_resets + 1);
    EXPECT_EQ(after.reconnect_attempts, before.reconnect_attempts + 1);
    if constexpr (R::kAll) {
        for (const auto& c : this->rec.calls()) {
            EXPECT_FALSE(zeroQuaternion(c.value.quat)) << "a zero quaternion was delivered";
        }
    }
    const auto warnings = this->sim.log.entries();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const auto& e) {
                                return e.level == LogLevel::Warning &&
                                       e.text.starts_with(kDetected);
                            }),
              1);
}

TYPED_TEST(ReaderOnRestartingChip, TheReadingAfterAReconnectionIsNotFollowedByTheSameSample) {
    using R = TypeParam;
    // Each reading carries the chip's sample counter in mag.x (a value no
    // other output is checked against); NDOF makes a sample every 10 ms,
    // the reader's period.
    constexpr double kHz = 100.0;
    constexpr auto kPeriod = 10ms;
    this->sim.chip->setSampleStamp(chipreg::MAG_DATA);
    ASSERT_NO_FATAL_FAILURE(this->startAndWait(kHz, 5));
    constexpr unsigned kReconnections = 3;
    for (unsigned i = 0; i < kReconnections; ++i) {
        // The application's temperature read is refused three times; its
        // reconnection holds the bus while the reader waits for its turn.
        this->sim.chip->injectFault(support::refusal(navletsim::Match::Reads, 3, chipreg::TEMP));
        EXPECT_TRUE(this->dev.getTemperatureNoexcept().has_value());
        ASSERT_TRUE(this->rec.waitCount(this->rec.count() + 3));
    }
    R::stop(this->dev);
    EXPECT_EQ(this->dev.getDiagnostics().reconnect_attempts, kReconnections);

    // A reading delivered three periods or more after the one before it
    // ended a stall; the next must come from a later sample, not a second
    // read of the same one at once.
    const auto calls = this->rec.calls();
    unsigned stalls = 0;
    for (std::size_t j = 1; j + 1 < calls.size(); ++j) {
        if (calls[j].time - calls[j - 1].time < 3 * kPeriod) {
            continue;
        }
        ++stalls;
        EXPECT_NE(calls[j].value.mag.x, calls[j + 1].value.mag.x)
            << "reading " << j + 1 << " repeats the sample of reading " << j;
    }
    EXPECT_GE(stalls, kReconnections);
}

TEST_F(ChipRestart, TheTimedInterruptReaderNoticesARestart) {
    RawRecorder rec;
    ASSERT_TRUE(dev.startInterruptDrivenReading(17, rec.callback()));
    ASSERT_TRUE(rec.waitCount(5));
    sim.chip->restart();
    EXPECT_TRUE(waitFor([&] { return restored(); }, 5000ms));
    dev.stopInterruptDrivenReading();
    EXPECT_EQ(dev.getDiagnostics().unexpected_resets, 1u);
}

TEST_F(ChipRestart, ConfigurationDetoursAreNotMistakenForARestart) {
    // While the application moves the chip through Config again and again,
    // the readers' checks must wait for each detour to end.
    AllRecorder all;
    ASSERT_TRUE(dev.startAsyncReading(200.0, all.callback()));
    // Readings and detours interleave: each few detours wait for a reading.
    constexpr int kDetours = 30;
    for (int detours = 0; detours < kDetours; ++detours) {
        if (detours % 5 == 0) {
            ASSERT_TRUE(all.waitCount(all.count() + 1, 60s)) << "no reading between detours";
        }
        dev.setAxisRemap(detours % 2 ? AxisMapConfig::P0 : AxisMapConfig::P1);
    }
    dev.stopAsyncReading();
    EXPECT_EQ(dev.getDiagnostics().unexpected_resets, 0u);
    EXPECT_EQ(dev.getDiagnostics().reconnect_attempts, 0u);
    EXPECT_EQ(sim.log.countPrefix(kDetected), 0);
    // Readings that fall into a detour (the chip answers zeros in Config)
    // are dropped, never delivered.
    for (const auto& c : all.calls()) {
        EXPECT_FALSE(zeroQuaternion(c.value.quat));
    }
}

TEST(ChipRestartBeforeBegin, NothingIsCheckedUntilBeginHasConfiguredTheChip) {
    SimDevice sim;
    ASSERT_NO_FATAL_FAILURE(sim.toNdof());
    AllRecorder all;
    ASSERT_TRUE(sim.device.startAsyncReading(100.0, all.callback()));
    std::this_thread::sleep_for(1300ms);
    sim.device.stopAsyncReading();
    EXPECT_EQ(sim.device.getDiagnostics().reconnect_attempts, 0u);
    EXPECT_EQ(sim.chip->resets(), 0);
}

}  // namespace

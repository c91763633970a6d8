// SPDX-License-Identifier: MIT
// Readings checked before they are handed out: a corrupted reading is read
// again within the same call, one that stays wrong fails as a failed read in
// every error style, and a chip whose outputs froze is reset and moves again.
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "corrupting_transport.hpp"
#include "log_sink.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/sim_transport.hpp"
#include "wait.hpp"

using navletlib::BNO055;
using navletlib::OpMode;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kAccData = 0x08;
constexpr std::uint8_t kSysTrigger = 0x3F;
constexpr std::uint8_t kResetBit = 0x20;
constexpr std::uint8_t kTemp = 0x34;

/// A chip whose output registers (ACC_DATA .. TEMP) may stop changing while
/// it answers, until a reset through SYS_TRIGGER, around a SimTransport.
class FreezableTransport final : public navletlib::Transport {
public:
    struct Control {
        std::atomic<bool> frozen{false};
        std::atomic<int> resets{0};
    };

    explicit FreezableTransport(std::shared_ptr<navletsim::VirtualChip> chip)
        : inner_(std::move(chip)), control_(std::make_shared<Control>()) {}
    const std::shared_ptr<Control>& control() const { return control_; }

    bool open() override { return inner_.open(); }
    void close() override { inner_.close(); }
    std::string_view name() const noexcept override { return "freezable"; }
    bool write8(std::uint8_t reg, std::uint8_t value) override {
        if (reg == kSysTrigger && (value & kResetBit) != 0) {
            ++control_->resets;
            control_->frozen = false;
            const std::lock_guard lock(m_);
            held_.clear();
        }
        return inner_.write8(reg, value);
    }
    bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) override {
        return inner_.writeLen(reg, data, len);
    }
    bool read8(std::uint8_t reg, std::uint8_t& value) override { return inner_.read8(reg, value); }
    bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) override {
        if (!inner_.readLen(reg, data, len)) {
            return false;
        }
        if (control_->frozen && reg >= kAccData && reg + len <= kTemp + 1) {
            const std::lock_guard lock(m_);
            const auto [it, fresh] = held_.try_emplace({reg, len}, data, data + len);
            if (!fresh) {
                std::memcpy(data, it->second.data(), len);
            }
        }
        return true;
    }

private:
    navletsim::SimTransport inner_;
    std::shared_ptr<Control> control_;
    std::mutex m_;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::uint8_t>> held_;
};

std::shared_ptr<navletsim::VirtualChip> tumblingChip() {
    navletsim::ChipTiming timing;
    timing.boot = 20ms;
    return std::make_shared<navletsim::VirtualChip>(timing, navletsim::MotionParams::tumbling(120));
}

}  // namespace

// Every corrupted burst is read again at once: with a corruption in a
// quarter of the reads the calls still deliver, and the fused values they
// deliver are what the chip sent.
TEST(ReadingIntegrity, ACorruptedReadingIsReadAgainWithinTheCall) {
    auto chip = tumblingChip();
    auto transport = std::make_unique<support::CorruptingTransport>(
        std::make_unique<navletsim::SimTransport>(chip), support::Corruption::Bit7, 3);
    const auto log = transport->log();
    BNO055 device(std::move(transport));
    support::LogSink sink;
    device.setLogger(sink.logger());
    ASSERT_TRUE(device.begin(OpMode::NDOF));
    const auto before = device.getDiagnostics().read_failures;
    // The bytes the fusion's checks cover: all but the magnetometer and
    // gyroscope (12 bytes from 6), which nothing else measures.
    const auto fused = [](std::vector<std::uint8_t> w) {
        w.erase(w.begin() + 6, w.begin() + 18);
        return w;
    };
    log->rate = 0.25;
    int delivered = 0;
    for (int i = 0; i < 100; ++i) {
        if (device.getAllDataNoexcept()) {
            ++delivered;
            const std::lock_guard lock(log->m);
            ASSERT_EQ(fused(log->sent), fused(log->delivered))
                << "a corrupted reading was delivered, call " << i;
        }
    }
    log->rate = 0;
    // Five corrupted reads in a row (0.1 % at this rate) fail a call.
    EXPECT_GE(delivered, 97);
    const auto health = device.getLinkHealth();
    EXPECT_GT(health.refused.total(), 20u);
    EXPECT_LE(health.refused.total(), static_cast<unsigned>(log->corrupted.load()));
    // Each refused reading is a failed read attempt.
    EXPECT_EQ(device.getDiagnostics().read_failures - before, health.refused.total());
    EXPECT_EQ(health.retries,
              device.getDiagnostics().read_failures + device.getDiagnostics().write_failures);
    EXPECT_EQ(sink.countPrefix("Reading refused"), 0);
}

// A reading that stays wrong gives up like a read that failed on the bus, in
// each error style, with one warning naming the check: five attempts, five
// failed reads, five refused by the range check.
TEST(ReadingIntegrity, AReadingThatStaysWrongFailsInEveryStyle) {
    auto chip = tumblingChip();
    BNO055 device(std::make_unique<navletsim::SimTransport>(chip));
    support::LogSink sink;
    device.setLogger(sink.logger());
    ASSERT_TRUE(device.begin(OpMode::NDOF));
    chip->setOutputOverride(kAccData, {0x00, 0x80, 0x00, 0x00, 0x00, 0x00});  // -327.68 m/s²
    chip->setOutputOverride(kTemp, {0x99});                                   // -103 °C
    const auto failed = [&](auto call) {
        const auto reads = device.getDiagnostics().read_failures;
        const auto refused = device.getLinkHealth().refused.range;
        sink.clear();
        call();
        EXPECT_EQ(device.getDiagnostics().read_failures - reads, 5u);
        EXPECT_EQ(device.getLinkHealth().refused.range - refused, 5u);
        EXPECT_EQ(sink.count("Reading refused (a value out of range), frame skipped"), 1)
            << ::testing::PrintToString(sink.texts());
    };
    failed([&] { EXPECT_FALSE(device.getAccelerometerNoexcept().has_value()); });
    failed([&] {
        const auto v = device.getAccelerometerOrDefault();
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
    });
    failed([&] {
        EXPECT_THROW(
            {
                try {
                    (void)device.getAccelerometer();
                } catch (const navletlib::IMUError& e) {
                    EXPECT_STREQ(e.what(), "Failed to read accelerometer data");
                    throw;
                }
            },
            navletlib::IMUError);
    });
    failed([&] { EXPECT_FALSE(device.getAllDataNoexcept().has_value()); });
    failed([&] { EXPECT_FALSE(device.getRawSensorDataNoexcept().has_value()); });
    failed([&] { EXPECT_EQ(device.getTemperatureOrDefault(), 0); });
    // The other outputs are still read.
    EXPECT_TRUE(device.getQuaternionNoexcept().has_value());
}

// Read-twice mode: two reads that differ are refused; the raw outputs that
// nothing else checks are covered too.
TEST(ReadingIntegrity, ReadTwiceRefusesWhatTheChecksCannotSee) {
    auto chip = tumblingChip();
    auto transport = std::make_unique<support::CorruptingTransport>(
        std::make_unique<navletsim::SimTransport>(chip), support::Corruption::RandomBit, 5);
    const auto log = transport->log();
    BNO055 device(std::move(transport));
    device.setLogger([](navletlib::LogLevel, std::string_view) {});
    ASSERT_TRUE(device.begin(OpMode::AMG));
    device.setReadTwice(true);
    EXPECT_TRUE(device.readTwice());
    log->rate = 0.3;
    int delivered = 0;
    for (int i = 0; i < 60; ++i) {
        if (const auto r = device.getRawSensorDataNoexcept()) {
            ++delivered;
            const std::lock_guard lock(log->m);
            // The reading delivered is the last one read, uncorrupted.
            ASSERT_EQ(log->sent, log->delivered) << i;
        }
    }
    log->rate = 0;
    EXPECT_GT(delivered, 50);
    EXPECT_GT(device.getLinkHealth().refused.read_twice, 0u);
}

// A chip whose outputs freeze mid-run while it answers: one warning naming
// it, a reset with the configuration restored, counted, and the reader's
// readings move again.
TEST(ReadingIntegrity, AFrozenChipIsResetAndItsReadingsMoveAgain) {
    auto chip = tumblingChip();
    auto transport = std::make_unique<FreezableTransport>(chip);
    const auto control = transport->control();
    BNO055 device(std::move(transport));
    support::LogSink sink;
    device.setLogger(sink.logger());
    ASSERT_TRUE(device.begin(OpMode::NDOF));
    const int resetsAtBegin = control->resets.load();

    std::mutex m;
    std::optional<navletlib::Quaternion> last;
    int moved = 0;  // readings that differ from the one before
    std::optional<std::chrono::steady_clock::time_point> frozenAt, movedAgainAt;
    ASSERT_TRUE(device.startAsyncReading(50, [&](const BNO055::AllData& d) {
        const std::lock_guard lock(m);
        const bool changed = !last || std::memcmp(&*last, &d.quat, sizeof d.quat) != 0;
        last = d.quat;
        moved += changed ? 1 : 0;
        if (changed && frozenAt && control->resets.load() > resetsAtBegin && !movedAgainAt) {
            movedAgainAt = std::chrono::steady_clock::now();
        }
    }));
    ASSERT_TRUE(support::waitFor([&] {
        const std::lock_guard lock(m);
        return moved >= 5;
    }));
    {
        const std::lock_guard lock(m);
        frozenAt = std::chrono::steady_clock::now();
        control->frozen = true;
    }
    ASSERT_TRUE(support::waitFor(
        [&] {
            const std::lock_guard lock(m);
            return movedAgainAt.has_value();
        },
        20s));
    device.stopAsyncReading();
    EXPECT_EQ(device.getLinkHealth().freezes, 1u);
    EXPECT_EQ(control->resets.load() - resetsAtBegin, 1);
    EXPECT_EQ(sink.count("BNO055 outputs frozen while the chip answers (mode 0x0C); resetting it "
                         "and restoring configuration"),
              1)
        << ::testing::PrintToString(sink.texts());
    EXPECT_EQ(device.getMode(), OpMode::NDOF);
    // Noticed no sooner than a measuring chip could hold its outputs.
    const auto took = *movedAgainAt - *frozenAt;
    EXPECT_GE(took, 800ms);
    RecordProperty(
        "frozen_to_moving_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    std::printf("frozen to moving again: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

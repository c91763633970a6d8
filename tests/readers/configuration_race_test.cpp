// SPDX-License-Identifier: MIT
// Every reader beside every operation that works on register page 1 or takes
// the chip through Config: each reading delivered is one the chip produced
// while measuring, no page-0 register is read or written while page 1 is
// selected, and the interrupt-driven readers keep going afterwards.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "navletsim/fakedev.hpp"
#include "reader_fixture.hpp"
#include "reading_bytes.hpp"

using namespace readertest;
using navletlib::MotionEvent;
namespace fakedev = navletsim::fakedev;

namespace {

// Runs a background reader and one register operation side by side against a simulated chip, for
// each pairing of reader kind and listed operation. The test starts the reader, repeats the
// operation from its own thread, then demands further deliveries. Callbacks that receive readings
// compare the bytes with what the chip produced, and the chip's access log and the library's
// messages are searched afterwards. The parameterized cases share one device, so each must stop
// its readers and put routing and motion back before the next. The last test runs the race on a
// simulated device of its own.
constexpr const char* kChip0 = "/dev/gpiochip0";
constexpr unsigned kIntLine = 4;
constexpr int kRepeats = 6;  // of each operation, while the reader runs
constexpr double kG = navletsim::STANDARD_GRAVITY;
// 1.5 g along X for 20 ms: raised by a push to 2 g, never by the turning.
const navletlib::HighGConfig kHighG{1500, 20, {true, false, false}};

/// Page-1 accesses the library makes on purpose: PAGE_ID, the settings and
/// routing from ACC_Config to GYR_AM_SET, and the unique ID.
bool meantForPage1(const navletsim::LogEntry& e) {
    // One past the last register touched, so an access must fit wholly inside a range: 4 bytes
    // from 0x1E end at 0x22 and count as a stray, although they start among the settings.
    const auto end = static_cast<std::size_t>(e.reg) + e.length;
    return e.reg == chipreg::PAGE_ID || (e.reg >= 0x08 && end <= 0x20) ||
           (e.reg >= 0x50 && end <= 0x60);
}

void expectNothingOfPage0OnPage1(const std::vector<navletsim::LogEntry>& log) {
    // The increment sits behind the other two conditions, so only strays are counted. With 8 of
    // them, 5 are described and the final comparison still shows 8.
    int strays = 0;
    for (const auto& e : log) {
        if (e.page == 1 && !meantForPage1(e) && ++strays <= 5) {
            ADD_FAILURE() << "register 0x" << std::hex << int{e.reg} << std::dec << " (" << e.length
                          << " bytes, "
                          << (e.dir == navletsim::Direction::Read ? "read" : "written")
                          << ") reached with page 1 selected";
        }
    }
    EXPECT_EQ(strays, 0);
}

struct Operation {
    const char* name;
    // The mask is passed in so that an operation that rewrites the data-ready routing keeps what
    // the running reader depends on; a fixed 0 would cut off its interrupts.
    std::function<void(BNO055&, std::uint8_t dataReady)> run;
};

// Built on the first call, so the list is ready whenever test registration asks for its size or a
// name. Cases refer to entries by index, and a new entry is paired with each reader kind without
// further changes.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops{
        {"AccelConfig",
         [](BNO055& d, std::uint8_t) {
             (void)d.getAccelConfigNoexcept();
             d.setAccelConfig({});
         }},
        {"GyroConfig", [](BNO055& d, std::uint8_t) { d.setGyroConfig(d.getGyroConfig()); }},
        {"MagConfig", [](BNO055& d, std::uint8_t) { d.setMagConfig(d.getMagConfig()); }},
        {"AnyMotion",
         [](BNO055& d, std::uint8_t) {
             (void)d.getAnyMotionNoexcept();
             d.setAnyMotion({3.91, 1, {}});
         }},
        {"HighG", [](BNO055& d, std::uint8_t) { d.setHighG(kHighG); }},
        {"MotionRouting",
         [](BNO055& d, std::uint8_t) {
             // Flips the current state, so each repeat is a real change. An even kRepeats leaves
             // the event as it was found: six runs switch it three times each way.
             d.enableMotionEvent(MotionEvent::AccelNoMotion,
                                 !d.isMotionEventEnabled(MotionEvent::AccelNoMotion));
         }},
        {"DataReadyRouting",
         [](BNO055& d, std::uint8_t dataReady) { d.setDataReadyInterrupts(dataReady); }},
        {"UniqueId", [](BNO055& d, std::uint8_t) { (void)d.getUniqueIdNoexcept(); }},
        {"AxisRemap",
         [](BNO055& d, std::uint8_t) { d.setAxisRemap(navletlib::AxisMapConfig::P1); }},
        {"ExtCrystal", [](BNO055& d, std::uint8_t) { d.setExtCrystalUse(false); }},
    };
    return ops;
}

enum class ReaderKind { Raw, AllData, DataReady, MotionEvents };

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores.
const char* nameOf(ReaderKind k) {
    switch (k) {
        case ReaderKind::Raw:
            return "Raw";
        case ReaderKind::AllData:
            return "AllData";
        case ReaderKind::DataReady:
            return "DataReady";
        case ReaderKind::MotionEvents:
            return "MotionEvents";
    }
    return "?";
}

/// One device in NDOF on a fake I2C bus, its chip's INT pin wired to line 4
/// of an emulated GPIO chip; shared by the cases (one begin). The chip
/// turns, so every sample differs and any motion raises its event again.
class ConfigurationRace : public ::testing::TestWithParam<std::tuple<ReaderKind, std::size_t>> {
protected:
    // Member order matters: the bus and the INT wire need the chip, and the device needs the bus
    // path. Destruction runs in reverse, so the device goes first, while its log sink and bus
    // still exist.
    struct Bench {
        std::shared_ptr<navletsim::VirtualChip> chip = std::make_shared<navletsim::VirtualChip>(
            fastTiming(), navletsim::MotionParams::turning(90));
        fakedev::I2cRegistration i2c{support::uniquePath("/dev/i2c-navlet-race"), chip, 0x28};
        fakedev::GpioChipRegistration gpio{kChip0, "pinctrl", fakedev::numberedLines("GPIO", 8)};
        fakedev::IntWire wire{chip, kChip0, kIntLine};
        LogSink sink;
        BNO055 device{0x28, i2c.path()};
    };
    static void SetUpTestSuite() {
        bench_ = new Bench;
        bench_->device.setLogger(bench_->sink.logger());
        ASSERT_TRUE(bench_->device.begin(navletlib::OpMode::NDOF));
    }
    static void TearDownTestSuite() {
        delete bench_;
        bench_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(bench_, nullptr);
        // The sink collects messages across all cases; this mark lets the test judge only its own.
        logStart_ = bench_->sink.entries().size();
    }
    // Stops all four readers whichever one ran, since a case may have ended early on a failed
    // assertion. The interrupt sources are switched off after that, and the turning motion
    // replaces the push of the event cases.
    void TearDown() override {
        bench_->device.stopRawAsyncReading();
        bench_->device.stopAsyncReading();
        bench_->device.stopInterruptDrivenReading();
        bench_->device.stopMotionEventReading();
        bench_->device.setDataReadyInterrupts(0);
        bench_->device.enableMotionEvent(MotionEvent::AccelHighG, false);
        bench_->device.enableMotionEvent(MotionEvent::AccelNoMotion, false);
        bench_->chip->startMotion(navletsim::MotionParams::turning(90));
    }

    /// A reading delivered must be a window the chip produced while measuring.
    template <typename Bytes>
    void check(const char* who, const Bytes& bytes) {
        // The first six bytes are the three acceleration axes. All zeros are refused without
        // asking the chip, because a BNO055 in Config holds zeros there, which are no measurement.
        const bool zeros =
            std::all_of(bytes.begin(), bytes.begin() + 6, [](std::uint8_t b) { return b == 0; });
        if (zeros || !bench_->chip->wasProduced(chipreg::ACC_DATA, bytes.data(), bytes.size())) {
            ++foreign_;
            if (foreign_ <= 3) {
                ADD_FAILURE() << who << " delivered a reading the chip did not produce";
            }
        }
    }

    static Bench* bench_;
    std::size_t logStart_ = 0;
    // Atomic because the reader's callback raises it while the test thread reads it. GoogleTest
    // makes a new fixture object for each case, so it starts at 0.
    std::atomic<int> foreign_{0};
};
ConfigurationRace::Bench* ConfigurationRace::bench_ = nullptr;

TEST_P(ConfigurationRace, ReaderDeliversOnlyTheChipsReadingsAndKeepsGoing) {
    const auto [kind, opIndex] = GetParam();
    const Operation& op = operations()[opIndex];
    BNO055& device = bench_->device;
    const std::uint8_t dataReady =
        kind == ReaderKind::DataReady ? navletlib::DATA_READY_ACCEL : std::uint8_t{0};

    std::atomic<int> delivered{0};
    switch (kind) {
        case ReaderKind::Raw:
            ASSERT_TRUE(device.startRawAsyncReading(500, [&](const BNO055::RawSensorData& d) {
                check("raw reader", support::encodeRaw(d));
                ++delivered;
            }));
            break;
        case ReaderKind::AllData:
            ASSERT_TRUE(device.startAsyncReading(500, [&](const BNO055::AllData& d) {
                check("all-data reader", support::encodeAll(d));
                ++delivered;
            }));
            break;
        case ReaderKind::DataReady:
            // The routing is set before the start, since this reader delivers only on edges of the
            // INT pin.
            device.setDataReadyInterrupts(dataReady);
            ASSERT_TRUE(device.startInterruptDrivenReading(
                kChip0, kIntLine, [&](const BNO055::RawSensorData& d) {
                    check("interrupt-driven reader", support::encodeRaw(d));
                    ++delivered;
                }));
            break;
        case ReaderKind::MotionEvents:
            device.setHighG(kHighG);
            device.enableMotionEvent(MotionEvent::AccelHighG);
            ASSERT_TRUE(
                device.startMotionEventReading(kChip0, kIntLine, [&](MotionEvent e, std::int64_t) {
                    // Other events, such as the no-motion one that MotionRouting toggles, are not
                    // counted as progress.
                    delivered += e == MotionEvent::AccelHighG ? 1 : 0;
                }));
            break;
    }
    const bool events = kind == ReaderKind::MotionEvents;
    // The event reader is left out: turning never raises high-g, so this wait could only time out.
    if (!events) {
        ASSERT_TRUE(waitFor([&] { return delivered.load() >= 3; })) << "the reader delivers";
    }
    // Drops the accesses made by begin and by the reader's start; the page check covers what
    // follows.
    bench_->chip->clearLog();

    for (int i = 0; i < kRepeats; ++i) {
        op.run(device, dataReady);
    }
    // Deliveries during the operations prove nothing about afterwards, so the count is taken now:
    // at 40, a reading case must reach 43 and an event case 41. The push comes after this line, or
    // its event might already be included.
    const int after = delivered.load();
    if (events) {
        bench_->chip->startMotion(navletsim::MotionParams::push(2 * kG, 0.1));
    }
    EXPECT_TRUE(waitFor([&] { return delivered.load() >= after + (events ? 1 : 3); }))
        << "the reader goes on after the operations";

    expectNothingOfPage0OnPage1(bench_->chip->log());
    EXPECT_EQ(foreign_.load(), 0);
    const auto messages = bench_->sink.entries();
    // Warnings fail the case too, so an error the library recovered from and logged at that level
    // does not pass unnoticed.
    for (std::size_t i = logStart_; i < messages.size(); ++i) {
        EXPECT_LT(messages[i].level, LogLevel::Warning) << messages[i].text;
    }
}

// Four reader kinds times ten operations give 40 cases, named like Raw_AccelConfig.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationRace,
                         ::testing::Combine(::testing::Values(ReaderKind::Raw, ReaderKind::AllData,
                                                              ReaderKind::DataReady,
                                                              ReaderKind::MotionEvents),
                                            ::testing::Range<std::size_t>(0, operations().size())),
                         [](const auto& info) {
                             return std::string(nameOf(std::get<0>(info.param))) + "_" +
                                    operations()[std::get<1>(info.param)].name;
                         });

/// As users met it: a fast raw reader over a Transport while the main thread
/// reads the accelerometer's settings a hundred times.
TEST(ConfigurationRaceOnTransport, RawReaderBesideSettingsReadsDeliversOnlyChipReadings) {
    SimDevice sim;
    ASSERT_TRUE(sim.device.begin(navletlib::OpMode::NDOF));
    std::atomic<int> delivered{0};
    std::atomic<int> foreign{0};
    ASSERT_TRUE(sim.device.startRawAsyncReading(500, [&](const BNO055::RawSensorData& d) {
        const auto bytes = support::encodeRaw(d);
        if (!sim.chip->wasProduced(chipreg::ACC_DATA, bytes.data(), bytes.size())) {
            ++foreign;
        }
        ++delivered;
    }));
    // Waits until the reader is really delivering, so that the settings reads below overlap with
    // it.
    ASSERT_TRUE(waitFor([&] { return delivered.load() >= 3; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(sim.device.getAccelConfigNoexcept());
    }
    // Stopped before the counters are compared and printed, so that both belong to a finished run.
    sim.device.stopRawAsyncReading();
    EXPECT_EQ(foreign.load(), 0) << "of " << delivered.load() << " readings";
}

}  // namespace

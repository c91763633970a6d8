// SPDX-License-Identifier: MIT
// The interrupt-driven reader on a GPIO character device (the interposer's
// emulated /dev/gpiochipN), and data-ready interrupts of the virtual chip
// driving it through its INT pin.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "navletsim/fakedev.hpp"
#include "private_record.hpp"
#include "reader_fixture.hpp"

using namespace readertest;
namespace fakedev = navletsim::fakedev;

namespace {

constexpr const char* kChip0 = "/dev/gpiochip0";
constexpr const char* kChip1 = "/dev/gpiochip1";
constexpr const char* kLabel0 = "pinctrl-bcm2711";

/// A device on a fake I2C bus beside two GPIO chips: a 54-line one named as
/// on a Raspberry Pi 4, and an 8-line expander. The device goes first.
class Chardev : public ::testing::Test {
protected:
    std::shared_ptr<navletsim::VirtualChip> chip = std::make_shared<navletsim::VirtualChip>(
        fastTiming(), navletsim::MotionParams::turning(90));
    fakedev::I2cRegistration i2c{support::uniquePath("/dev/i2c-navlet-chardev"), chip, 0x28};
    fakedev::GpioChipRegistration gpio0{kChip0, kLabel0, fakedev::numberedLines("GPIO", 54)};
    fakedev::GpioChipRegistration gpio1{kChip1, "expander", fakedev::numberedLines("EXP", 8)};
    LogSink log;
    std::unique_ptr<BNO055> device = std::make_unique<BNO055>(0x28, i2c.path());

    void SetUp() override { device->setLogger(log.logger()); }

    /// The reader holds the line: edges from now on reach it.
    bool waitHeld(const std::string& path, unsigned offset) {
        return waitFor([&] { return fakedev::lineConsumer(path, offset) == "navlet"; });
    }
    /// The worker ended by itself after an error.
    bool waitEnded() {
        return waitFor([&] {
            return !support::record(*device).irqRunning.load() && log.has(text::kIrqStart);
        });
    }
};

/// The raw bursts in the chip's log (the reader's mode checks left out).
std::vector<navletsim::LogEntry> bursts(const navletsim::VirtualChip& chip) {
    std::vector<navletsim::LogEntry> out;
    for (const auto& e : chip.log()) {
        if (e.reg == chipreg::ACC_DATA && e.length == 18) {
            out.push_back(e);
        }
    }
    return out;
}

struct LineCase {
    const char* name;
    std::function<bool(BNO055&, BNO055::TimedRawDataCallback)> start;
    const char* path;  // where the line is
    unsigned offset;
};

const std::vector<LineCase>& lineCases() {
    static const std::vector<LineCase> cases{
        {"path",
         [](BNO055& d, auto cb) { return d.startInterruptDrivenReadingTimed(kChip0, 17, cb); },
         kChip0, 17},
        {"device name",
         [](BNO055& d, auto cb) { return d.startInterruptDrivenReadingTimed("gpiochip1", 3, cb); },
         kChip1, 3},
        {"label",
         [](BNO055& d, auto cb) { return d.startInterruptDrivenReadingTimed(kLabel0, 4, cb); },
         kChip0, 4},
        {"line name",
         [](BNO055& d, auto cb) { return d.startInterruptDrivenReadingTimed("GPIO17", cb); },
         kChip0, 17},
        {"line name on the second chip",
         [](BNO055& d, auto cb) { return d.startInterruptDrivenReadingTimed("EXP5", cb); }, kChip1,
         5},
    };
    return cases;
}

TEST_F(Chardev, EachFormReadsOncePerEdgeWithTheEdgesTimeAndReleasesTheLineOnStop) {
    for (const auto& c : lineCases()) {
        SCOPED_TRACE(c.name);
        RawRecorder rec;
        chip->clearLog();
        ASSERT_TRUE(c.start(*device, rec.timedCallback()));
        ASSERT_TRUE(waitHeld(c.path, c.offset));

        std::vector<std::int64_t> raised;
        for (int i = 1; i <= 3; ++i) {
            raised.push_back(stampOf(Clock::now()));
            ASSERT_TRUE(fakedev::injectLineEdge(c.path, c.offset));
            ASSERT_TRUE(rec.waitCount(i)) << "edge " << i;
        }
        // Falling edges are not asked for; the next rising one is.
        fakedev::injectLineEdge(c.path, c.offset, false);
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(rec.count(), 3);
        device->stopInterruptDrivenReading();

        EXPECT_EQ(fakedev::lineConsumer(c.path, c.offset), std::nullopt) << "released on stop";
        const auto calls = rec.calls();
        const auto reads = bursts(*chip);
        ASSERT_EQ(calls.size(), 3u);
        ASSERT_EQ(reads.size(), 3u) << "one burst per edge, nothing more";
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(calls[i].stamp, raised[i]) << "the edge's own time";
            EXPECT_LE(calls[i].stamp, stampOf(reads[i].time)) << "taken before the reading";
        }
        EXPECT_EQ(log.count(text::kIrqEnd), 1);
        log.clear();
    }
}

TEST_F(Chardev, NoEdgeMeansNoCallbackAndNoBusTraffic) {
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading(kChip0, 17, rec.callback()));
    ASSERT_TRUE(waitHeld(kChip0, 17));
    fakedev::injectLineEdge(kChip0, 16);  // a neighbour's edge is not ours
    std::this_thread::sleep_for(350ms);   // three poll time-outs
    EXPECT_EQ(rec.count(), 0);
    EXPECT_TRUE(chip->log().empty());
    device->stopInterruptDrivenReading();
}

TEST_F(Chardev, DestructionReleasesTheLine) {
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading("GPIO17", rec.callback()));
    ASSERT_TRUE(waitHeld(kChip0, 17));
    device.reset();
    EXPECT_EQ(fakedev::lineConsumer(kChip0, 17), std::nullopt);
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0) << "request and bus closed";
    EXPECT_EQ(log.count(text::kIrqEnd), 1);
}

TEST_F(Chardev, ABusyLineIsAnErrorNamingItsHolderAndALaterStartWorks) {
    ASSERT_TRUE(fakedev::holdLine(kChip0, 17, "other-daemon"));
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading("GPIO17", rec.callback()));
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(log.entries().back().level, LogLevel::Error);
    EXPECT_EQ(log.texts().back(),
              "GPIO line 17 of /dev/gpiochip0 is busy: held by \"other-daemon\"");
    EXPECT_FALSE(log.has(text::kIrqEnd));
    EXPECT_EQ(fakedev::lineConsumer(kChip0, 17), "other-daemon");

    fakedev::releaseLine(kChip0, 17);
    ASSERT_TRUE(device->startInterruptDrivenReading("GPIO17", rec.callback()));
    ASSERT_TRUE(waitHeld(kChip0, 17));
    fakedev::injectLineEdge(kChip0, 17);
    EXPECT_TRUE(rec.waitCount(1));
}

TEST_F(Chardev, ASecondRequestOfAHeldLineIsRefused) {
    // The reader holds the line as the kernel would: another device's reader
    // is turned away and names "navlet".
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReading(kChip0, 17, rec.callback()));
    ASSERT_TRUE(waitHeld(kChip0, 17));
    LogSink otherLog;
    BNO055 other(0x28, i2c.path());
    other.setLogger(otherLog.logger());
    ASSERT_TRUE(other.startInterruptDrivenReading(kLabel0, 17, rec.callback()));
    ASSERT_TRUE(waitFor([&] {
        return otherLog.has("GPIO line 17 of /dev/gpiochip0 is busy: held by \"navlet\"");
    }));
    other.stopInterruptDrivenReading();
    EXPECT_EQ(fakedev::lineConsumer(kChip0, 17), "navlet") << "the first request keeps it";
}

TEST_F(Chardev, MissingChipsAndLinesAreErrorsAndEndTheReader) {
    struct Case {
        std::function<bool(BNO055&, BNO055::RawDataCallback)> start;
        std::string message;
    };
    const std::vector<Case> cases{
        {[](BNO055& d, auto cb) { return d.startInterruptDrivenReading("/dev/gpiochip7", 1, cb); },
         "GPIO chip /dev/gpiochip7 not found: No such file or directory"},
        {[](BNO055& d, auto cb) { return d.startInterruptDrivenReading("pinctrl-rp1", 1, cb); },
         "GPIO chip \"pinctrl-rp1\" not found (no /dev/gpiochip* has that name or label)"},
        {[](BNO055& d, auto cb) { return d.startInterruptDrivenReading(kChip1, 8, cb); },
         "GPIO line 8 of /dev/gpiochip1 not found: the chip has 8 lines"},
        {[](BNO055& d, auto cb) { return d.startInterruptDrivenReading("GPIO54", cb); },
         "GPIO line \"GPIO54\" not found on any /dev/gpiochip*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        log.clear();
        RawRecorder rec;
        ASSERT_TRUE(c.start(*device, rec.callback()));
        ASSERT_TRUE(waitEnded());
        EXPECT_EQ(log.texts(), (std::vector<std::string>{std::string(text::kIrqStart), c.message}));
        EXPECT_EQ(log.entries().back().level, LogLevel::Error);
        device->stopInterruptDrivenReading();  // joins the ended worker
    }
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0) << "every chip opened while looking was closed";
}

// --- Data-ready on INT -----------------------------------------------------------------

/// The sample a raw reading came from: the chip stamps the low 16 bits of its
/// sample counter into the accelerometer's X value (0.01 m/s² per count).
std::uint16_t sampleOf(const BNO055::RawSensorData& r) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(r.accel.x * 100.0F)));
}

TEST_F(Chardev, DataReadyIsRoutedToThePinAndClearedAfterEachReading) {
    ASSERT_TRUE(device->begin(navletlib::OpMode::NDOF));
    device->setDataReadyInterrupts(navletlib::DATA_READY_ACCEL | navletlib::DATA_READY_GYRO | 0x80);
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_MSK), 0x11) << "other bits are left out";
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_EN), 0x11);
    EXPECT_EQ(chip->mode(), navletsim::Mode::NDOF) << "back in the mode after the detour";

    // Left alone the pin latches high and INT_STA tells what fired.
    ASSERT_TRUE(waitFor([&] { return chip->intPin(); }));
    EXPECT_EQ(chip->peek(0, chipreg::INT_STA) & 0x11, 0x11);

    // The reader clears the latched interrupt first, then every sample's.
    fakedev::IntWire wire(chip, kChip0, 4);
    chip->setSampleStamp(chipreg::ACC_DATA);
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReadingTimed("GPIO4", rec.timedCallback()));
    ASSERT_TRUE(rec.waitCount(20));
    device->stopInterruptDrivenReading();
    std::size_t clears = 0;
    for (const auto& w : chip->writes()) {
        clears += w.reg == chipreg::SYS_TRIGGER && (w.bytes.at(0) & chipreg::TRIGGER_RST_INT) != 0;
    }
    EXPECT_GE(clears, static_cast<std::size_t>(rec.count()) + 1) << "one per edge and one first";

    // A restarted chip has lost the routing; a reconnection writes it again.
    chip->restart();
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_EN), 0);
    chip->injectFault(support::refusal(navletsim::Match::Reads, 5, chipreg::OPR_MODE));
    try {
        (void)device->getMode();  // fails for good, reconnects
    } catch (const navletlib::IMUError&) {
    }
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_MSK), 0x11);
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_EN), 0x11);
    EXPECT_EQ(chip->mode(), navletsim::Mode::NDOF);

    // So does begin, after its reset.
    chip->restart();
    ASSERT_TRUE(device->begin(navletlib::OpMode::NDOF));
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_MSK), 0x11);
    EXPECT_EQ(chip->peek(1, chipreg::P1_INT_EN), 0x11);
    EXPECT_EQ(chip->page(), 0) << "back on page 0";
}

TEST_F(Chardev, DataReadyAtTheChipsRateGivesEverySampleExactlyOnce) {
    // A short run of the benchmark's check (bench_data_ready runs 10 s in
    // NDOF, at 100 Hz). Here the fusion mode with the slowest data rate,
    // Compass at 20 Hz: a reader held up for a few milliseconds by a busy
    // machine still reads each sample before the next one comes.
    ASSERT_TRUE(device->begin(navletlib::OpMode::Compass));
    device->setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    chip->setSampleStamp(chipreg::ACC_DATA);
    fakedev::IntWire wire(chip, kChip0, 4);
    RawRecorder rec;
    ASSERT_TRUE(device->startInterruptDrivenReadingTimed(kLabel0, 4, rec.timedCallback()));
    ASSERT_TRUE(waitHeld(kChip0, 4));
    const auto first = chip->sampleCounter();
    const bool delivered = rec.waitCount(20, 60s);
    const auto last = chip->sampleCounter();
    device->stopInterruptDrivenReading();

    ASSERT_TRUE(delivered) << "fewer than 20 readings in 60 s";
    const auto calls = rec.calls();
    EXPECT_LE(static_cast<std::int64_t>(calls.size()), last - first + 1);
    // A busy machine may hold the chip's own clock (the thread that moves
    // its INT pin) past a sample: then no edge is raised for that sample, and
    // the edges' time stamps show it. Every edge must still give the sample
    // it announced: the next one, or as many later as the edges are apart.
    constexpr std::int64_t kPeriodNs = 50'000'000;  // Compass: 20 Hz
    for (std::size_t i = 1; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const auto step =
            static_cast<std::uint16_t>(sampleOf(calls[i].value) - sampleOf(calls[i - 1].value));
        const auto apart = calls[i].stamp - calls[i - 1].stamp;
        EXPECT_GE(step, 1u) << "no duplicate";
        if (step > 1u) {
            EXPECT_GE(apart, (2 * step - 1) * kPeriodNs / 2)
                << "a gap of " << step << " samples between edges " << apart << " ns apart";
        }
        EXPECT_GT(calls[i].stamp, calls[i - 1].stamp);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The INT line as the kernel treats it, for both readers that wait on it
// (interrupt-driven, motion events) and both ways to reach it (sysfs GPIO,
// a GPIO character device): a start returns with its line armed, a line the
// user may not open is reported with its path and the cause, and a line
// that goes away under a running reader is reported once and ends it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "gpio_rig.hpp"
#include "navletsim/fakedev.hpp"
#include "private_record.hpp"
#include "reader_fixture.hpp"

using namespace readertest;
using navletlib::MotionEvent;
namespace fakedev = navletsim::fakedev;

namespace {

constexpr const char* kChip = "/dev/gpiochip0";
constexpr const char* kLabel = "pinctrl-bcm2711";
constexpr int kPin = 17;

enum class Reader { Interrupt, Events };
enum class Line { Sysfs, Chardev };

/// A device in AMG on the emulated I2C bus, the sysfs GPIO tree on, a GPIO
/// chip beside it, and the accelerometer's high-g event enabled (so that
/// the event reader finds something in INT_STA after an edge).
class IntLineTest {
public:
    IntLineTest() {
        on.rig.device.setLogger(log.logger());
        EXPECT_TRUE(device.begin(navletlib::OpMode::AMG));
        device.enableMotionEvent(MotionEvent::AccelHighG);
        chip->clearLog();
    }

    bool start(Reader r, Line l, const std::string& where = kChip) {
        const auto seen = [this] { ++deliveries; };
        if (r == Reader::Interrupt) {
            const auto cb = [seen](const BNO055::RawSensorData&) { seen(); };
            return l == Line::Sysfs ? device.startInterruptDrivenReading(kPin, cb)
                                    : device.startInterruptDrivenReading(where, kPin, cb);
        }
        const auto cb = [seen](MotionEvent, std::int64_t) { seen(); };
        return l == Line::Sysfs ? device.startMotionEventReading(kPin, cb)
                                : device.startMotionEventReading(where, kPin, cb);
    }
    void stop(Reader r) {
        r == Reader::Interrupt ? device.stopInterruptDrivenReading()
                               : device.stopMotionEventReading();
    }
    bool running(Reader r) {
        return r == Reader::Interrupt ? support::record(device).irqRunning.load()
                                      : device.isMotionEventReading();
    }
    /// An interrupt of the chip and the edge it makes on the line.
    void edge(Line l) {
        chip->raiseInterrupt(chipreg::INT_ACC_HIGH_G);
        if (l == Line::Sysfs) {
            fakedev::injectEdge(kPin);
        } else {
            fakedev::injectLineEdge(kChip, kPin);
        }
    }
    /// The line goes away: its chip removed (or, in sysfs, its files).
    void lose(Line l) {
        if (l == Line::Sysfs) {
            fakedev::vanishGpio(kPin);
        } else {
            gpioChip.reset();
        }
    }
    /// Reads that would deliver something: raw bursts and INT_STA.
    int dataReads() const {
        int n = 0;
        for (const auto& e : chip->log()) {
            n += e.dir == navletsim::Direction::Read &&
                         (e.reg == chipreg::ACC_DATA || e.reg == chipreg::INT_STA)
                     ? 1
                     : 0;
        }
        return n;
    }
    int warnings() const {
        int n = 0;
        for (const auto& e : log.entries()) {
            n += e.level == LogLevel::Warning ? 1 : 0;
        }
        return n;
    }

    support::GpioRig on{std::make_shared<navletsim::VirtualChip>(fastTiming())};
    std::optional<fakedev::GpioChipRegistration> gpioChip{std::in_place, kChip, kLabel,
                                                          fakedev::numberedLines("GPIO", 54)};
    std::shared_ptr<navletsim::VirtualChip>& chip = on.rig.chip;
    BNO055& device = on.rig.device;
    LogSink log;
    std::atomic<int> deliveries{0};
};

struct Case {
    const char* name;
    Reader reader;
    Line line;
};

const Case kCases[] = {
    {"InterruptSysfs", Reader::Interrupt, Line::Sysfs},
    {"InterruptChardev", Reader::Interrupt, Line::Chardev},
    {"EventsSysfs", Reader::Events, Line::Sysfs},
    {"EventsChardev", Reader::Events, Line::Chardev},
};

class EveryReaderAndLine : public ::testing::TestWithParam<Case> {
protected:
    IntLineTest t;
};

TEST_P(EveryReaderAndLine, AnEdgeRightAfterTheStartIsRead) {
    const Case& c = GetParam();
    ASSERT_TRUE(t.start(c.reader, c.line));
    t.edge(c.line);  // no wait for the worker: the line is armed once the start returns
    EXPECT_TRUE(waitFor([&] { return t.deliveries.load() >= 1; }));
    t.stop(c.reader);
}

TEST_P(EveryReaderAndLine, ALineThatGoesAwayIsReportedOnceAndEndsTheReader) {
    const Case& c = GetParam();
    ASSERT_TRUE(t.start(c.reader, c.line));
    t.edge(c.line);
    ASSERT_TRUE(waitFor([&] { return t.deliveries.load() >= 1; })) << "it ran";
    const int before = t.deliveries.load();
    t.chip->clearLog();

    t.lose(c.line);
    // The kernel now answers every wait at once: no spinning, no readings.
    ASSERT_TRUE(waitFor([&] { return !t.running(c.reader); })) << "the reader ends by itself";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(t.deliveries.load(), before) << "nothing is delivered without an edge";
    EXPECT_EQ(t.dataReads(), 0);
    EXPECT_EQ(t.warnings(), 1);
    const std::string why = t.device.interruptLineError();
    EXPECT_NE(why.find(c.line == Line::Sysfs ? "GPIO 17" : "GPIO line 17 of /dev/gpiochip0"),
              std::string::npos)
        << why;
    EXPECT_NE(why.find("gone"), std::string::npos) << why;
    t.stop(c.reader);  // joins the ended worker
    EXPECT_EQ(fakedev::openFakeDescriptors(), 1) << "only the bus stays open";
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryReaderAndLine, ::testing::ValuesIn(kCases),
                         support::CaseName{});

/// A line the user may not open, named each way a start can name it.
struct DeniedCase {
    const char* name;
    Reader reader;
    Line line;
    const char* where;     // the chip's path, name or label; a line name (Chardev)
    const char* expected;  // in the reason, beside "Permission denied"
};

const DeniedCase kDenied[] = {
    {"ChipPath", Reader::Interrupt, Line::Chardev, kChip, "Cannot open GPIO chip /dev/gpiochip0"},
    {"ChipLabel", Reader::Interrupt, Line::Chardev, kLabel, "/dev/gpiochip0"},
    {"LineName", Reader::Interrupt, Line::Chardev, nullptr, "/dev/gpiochip0"},
    {"Sysfs", Reader::Interrupt, Line::Sysfs, nullptr,
     "GPIO 17: cannot open /sys/class/gpio/gpio17/value"},
    {"EventsChipPath", Reader::Events, Line::Chardev, kChip,
     "Cannot open GPIO chip /dev/gpiochip0"},
};

class PermissionDenied : public ::testing::TestWithParam<DeniedCase> {
protected:
    IntLineTest t;
};

TEST_P(PermissionDenied, IsSaidWithThePathAsSoonAsTheStartReturns) {
    const DeniedCase& c = GetParam();
    fakedev::setGpioChipOpenError(kChip, EACCES);
    fakedev::failGpioOpen("/value", EACCES);
    bool started = false;
    if (c.line == Line::Chardev && c.where == nullptr) {
        started = t.device.startInterruptDrivenReading("GPIO17", [](const auto&) {});
    } else {
        started = t.start(c.reader, c.line, c.where ? c.where : kChip);
    }
    EXPECT_TRUE(started) << "the start's result is as for any line that cannot be had";

    const std::string why = t.device.interruptLineError();
    EXPECT_NE(why.find(c.expected), std::string::npos) << why;
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    EXPECT_EQ(why.find("not found"), std::string::npos) << "a denied chip is not a missing one";
    const auto entries = t.log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, why) << "logged before the start returned";
    EXPECT_EQ(entries.back().level, LogLevel::Error);
    EXPECT_FALSE(t.running(c.reader));
    t.stop(c.reader);
    fakedev::setGpioChipOpenError(kChip, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PermissionDenied, ::testing::ValuesIn(kDenied),
                         support::CaseName{});

}  // namespace

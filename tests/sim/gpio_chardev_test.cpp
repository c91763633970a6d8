// SPDX-License-Identifier: MIT
// The emulated GPIO character device seen through plain system calls (the
// kernel's line interface, uAPI v2), and the virtual chip's interrupt model
// behind its INT pin.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navletsim/fakedev.hpp"

using namespace navletsim;
using namespace std::chrono_literals;

namespace {

// Runs a registered fake GPIO chip through open, ioctl, poll, select and read, then drives a
// VirtualChip's registers to check when its interrupt pin moves. The chardev fixture registers 54
// lines and keeps one chip descriptor, which info() and request() both go through. The sysfs tests
// add a session and a second chip to show that an export and a line request exclude each other on
// the same line. The interrupt tests open no device file: they write the page 1 enable and mask
// registers, then raise sources or let samples arrive and peek the status.
constexpr const char* kChip = "/dev/gpiochip5";

// Line events carry CLOCK_MONOTONIC stamps unless a request asks for another clock, so readings
// taken before and after an injection must bracket them.
std::uint64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

// The registration is a member, so the chip exists before SetUp opens its path and until after
// TearDown has closed the descriptor.
struct Chardev : ::testing::Test {
    fakedev::GpioChipRegistration reg{kChip, "pinctrl-bcm2711", fakedev::numberedLines("GPIO", 54)};
    int chip = -1;

    void SetUp() override {
        chip = ::open(kChip, O_RDWR | O_CLOEXEC);
        ASSERT_GE(chip, 0);
    }
    void TearDown() override { ::close(chip); }

    gpio_v2_line_info info(unsigned offset) {
        gpio_v2_line_info li{};
        li.offset = offset;
        EXPECT_EQ(::ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &li), 0);
        return li;
    }
    /// Requests `offset` as an input with `flags`; the request's descriptor or -1.
    int request(unsigned offset, const char* consumer,
                std::uint64_t flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING) {
        gpio_v2_line_request req{};
        req.offsets[0] = offset;
        req.num_lines = 1;
        // Copies at most size - 1 bytes; the last byte stays zero from the initialiser, so a
        // longer name is cut off but still terminated.
        std::strncpy(req.consumer, consumer, sizeof req.consumer - 1);
        req.config.flags = flags;
        // On success the new descriptor is in req.fd and the caller must close it to free the
        // line. On failure errno is left for the caller to check.
        return ::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req) == 0 ? req.fd : -1;
    }
};

TEST_F(Chardev, ChipAndLineInfo) {
    gpiochip_info ci{};
    ASSERT_EQ(::ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &ci), 0);
    EXPECT_STREQ(ci.name, "gpiochip5");
    EXPECT_STREQ(ci.label, "pinctrl-bcm2711");
    EXPECT_EQ(ci.lines, 54u);

    const auto free = info(17);
    EXPECT_STREQ(free.name, "GPIO17");
    EXPECT_STREQ(free.consumer, "");
    EXPECT_EQ(free.flags, GPIO_V2_LINE_FLAG_INPUT);

    gpio_v2_line_info beyond{};
    beyond.offset = 54;
    EXPECT_EQ(::ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &beyond), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::open("/dev/gpiochip6", O_RDWR), -1) << "unregistered chips do not exist";
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Chardev, ARequestHoldsItsLineUntilItsLastDescriptorCloses) {
    const int held = request(17, "first");
    ASSERT_GE(held, 0);
    const auto used = info(17);
    EXPECT_STREQ(used.consumer, "first");
    EXPECT_EQ(used.flags,
              GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING);
    EXPECT_EQ(request(17, "second"), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(request(60, "second"), -1) << "no such line";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(request(18, "output", GPIO_V2_LINE_FLAG_OUTPUT), -1) << "inputs only";
    EXPECT_EQ(errno, EINVAL);

    // Both descriptors share one open file description and the line belongs to that, so the first
    // close must release nothing and the second must release the line.
    const int copy = ::dup(held);
    ::close(held);
    EXPECT_EQ(fakedev::lineConsumer(kChip, 17), "first") << "the duplicate still holds it";
    ::close(copy);
    EXPECT_EQ(fakedev::lineConsumer(kChip, 17), std::nullopt);
    EXPECT_EQ(info(17).flags, GPIO_V2_LINE_FLAG_INPUT);
    const int again = request(17, "second");
    EXPECT_GE(again, 0);
    ::close(again);
}

TEST_F(Chardev, EdgesAskedForArriveAsEventsThroughReadPollAndSelect) {
    const int line = request(4, "navlet");
    ASSERT_GE(line, 0);
    pollfd p{line, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing before an edge";

    const auto before = monotonicNs();
    ASSERT_TRUE(fakedev::injectLineEdge(kChip, 4));
    ASSERT_TRUE(fakedev::injectLineEdge(kChip, 4, false));  // not asked for
    ASSERT_TRUE(fakedev::injectLineEdge(kChip, 3));         // another line
    ASSERT_TRUE(fakedev::injectLineEdge(kChip, 4));
    const auto after = monotonicNs();

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(line, &readable);
    timeval zero{0, 0};
    EXPECT_EQ(::select(line + 1, &readable, nullptr, nullptr, &zero), 1);
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_TRUE(p.revents & POLLIN);

    gpio_v2_line_event events[4]{};
    // The buffer has room for four events, so a read of exactly two shows that the unwanted edges
    // were never queued.
    ASSERT_EQ(::read(line, events, sizeof events), static_cast<ssize_t>(2 * sizeof events[0]));
    for (unsigned i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].id, GPIO_V2_LINE_EVENT_RISING_EDGE);
        EXPECT_EQ(events[i].offset, 4u);
        // Both counters start at 1 and agree because the request covers a single line; the dropped
        // edges leave no gap in them.
        EXPECT_EQ(events[i].seqno, i + 1);
        EXPECT_EQ(events[i].line_seqno, i + 1);
        EXPECT_GE(events[i].timestamp_ns, before);
        EXPECT_LE(events[i].timestamp_ns, after);
    }
    EXPECT_LE(events[0].timestamp_ns, events[1].timestamp_ns);

    // The fields are bits, then mask. Mask bit i stands for the i-th line of the request, so chip
    // offset 4, requested first, is bit 0.
    gpio_v2_line_values values{0, 1};
    ASSERT_EQ(::ioctl(line, GPIO_V2_LINE_GET_VALUES_IOCTL, &values), 0);
    EXPECT_EQ(values.bits, 1u) << "the line is high after its last edge";
    ::close(line);
}

// --- The chip's interrupts --------------------------------------------------------------

// --- Sysfs GPIO and the character device share the lines --------------------------

/// Writes `pin` to /sys/class/gpio/<control>; 0 or the errno of the write.
int sysfsControl(const char* control, int pin) {
    const int fd =
        ::open((std::string("/sys/class/gpio/") + control).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const std::string text = std::to_string(pin) + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Saved before close, which may overwrite errno.
    const int error = ok ? 0 : errno;
    ::close(fd);
    return error;
}

struct SharedLineCase {
    const char* name;
    bool secondChip;  // the line is on a chip registered after the fixture's
    unsigned offset;
};

class SysfsAndChardev : public Chardev, public ::testing::WithParamInterface<SharedLineCase> {
protected:
    fakedev::GpioSession session;
    // The base fixture's members are built first, so its chip is registered before this one and
    // takes the lower sysfs numbers.
    fakedev::GpioChipRegistration second{"/dev/gpiochip9", "expander",
                                         fakedev::numberedLines("X", 8)};
};

TEST_P(SysfsAndChardev, AnExportedLineIsHeldBySysfsAndARequestedOneCannotBeExported) {
    const SharedLineCase& c = GetParam();
    const auto first = fakedev::gpioChipBase(kChip);
    const auto next = fakedev::gpioChipBase(second.path());
    ASSERT_TRUE(first && next);
    EXPECT_EQ(*first, 0) << "the first chip's gpioN is its line N";
    EXPECT_EQ(*next, 54) << "numbers follow on after the first chip's";
    // info() and request() use the fixture's descriptor, so swapping it points both at the second
    // chip; TearDown then closes the replacement.
    if (c.secondChip) {
        ::close(chip);
        chip = ::open(second.path().c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(chip, 0);
    }
    const int pin = (c.secondChip ? *next : *first) + static_cast<int>(c.offset);
    const std::string path = c.secondChip ? second.path() : kChip;

    // Exported: used by "sysfs", requests refused, free again once unexported.
    ASSERT_EQ(sysfsControl("export", pin), 0);
    const gpio_v2_line_info li = info(c.offset);
    EXPECT_NE(li.flags & GPIO_V2_LINE_FLAG_USED, 0u);
    EXPECT_STREQ(li.consumer, "sysfs");
    EXPECT_EQ(fakedev::lineConsumer(path, c.offset), "sysfs");
    // Cleared so that the EBUSY expected below cannot be left over from an earlier call.
    errno = 0;
    EXPECT_EQ(request(c.offset, "navlet"), -1);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_EQ(sysfsControl("unexport", pin), 0);
    EXPECT_EQ(info(c.offset).flags & GPIO_V2_LINE_FLAG_USED, 0u);

    // Requested: the export fails until the request is closed.
    const int held = request(c.offset, "navlet");
    ASSERT_GE(held, 0);
    EXPECT_EQ(sysfsControl("export", pin), EBUSY);
    EXPECT_FALSE(fakedev::gpioExported(pin));
    EXPECT_EQ(fakedev::lineConsumer(path, c.offset), "navlet");
    ::close(held);
    EXPECT_EQ(sysfsControl("export", pin), 0);
    EXPECT_EQ(sysfsControl("unexport", pin), 0);

    // The neighbouring numbers are other lines (or none): exporting them
    // leaves this one free.
    for (const int other : {pin - 1, pin + 1}) {
        if (other < 0)
            continue;
        ASSERT_EQ(sysfsControl("export", other), 0) << other;
        const int req = request(c.offset, "navlet");
        EXPECT_GE(req, 0) << "gpio" << other << " held line " << c.offset;
        ::close(req);
        EXPECT_EQ(sysfsControl("unexport", other), 0);
    }
}

// Both ends of each chip's range, where a wrong base would land on another line: they become gpio
// 0, 53, 54 and 61.
const SharedLineCase kSharedLines[] = {
    {"FirstChipFirstLine", false, 0},
    {"FirstChipLastLine", false, 53},
    {"SecondChipFirstLine", true, 0},
    {"SecondChipLastLine", true, 7},
};
INSTANTIATE_TEST_SUITE_P(Lines, SysfsAndChardev, ::testing::ValuesIn(kSharedLines),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SysfsAndChardevSession, EndingTheSessionFreesWhatSysfsHeld) {
    fakedev::GpioChipRegistration reg{kChip, "pinctrl", fakedev::numberedLines("GPIO", 8)};
    {
        // The session ends before the chip's registration does, so the last check still asks a
        // registered chip.
        fakedev::GpioSession session;
        ASSERT_EQ(sysfsControl("export", 3), 0);
        EXPECT_EQ(fakedev::lineConsumer(kChip, 3), "sysfs");
        fakedev::vanishGpio(3);
        EXPECT_EQ(fakedev::lineConsumer(kChip, 3), std::nullopt) << "its files went away";
        // Still exported when the scope closes, so only the end of the session can free it.
        ASSERT_EQ(sysfsControl("export", 4), 0);
    }
    EXPECT_EQ(fakedev::lineConsumer(kChip, 4), std::nullopt);
}

// Selects page 1, writes one register and goes back to page 0. Leaving page 1 selected would send
// later writes, such as those to SYS_TRIGGER and OPR_MODE, to the wrong page.
void page1(VirtualChip& chip, std::uint8_t reg, std::uint8_t value) {
    const std::uint8_t p1 = 1, p0 = 0;
    chip.write(Bus::Transport, chipreg::PAGE_ID, &p1, 1);
    chip.write(Bus::Transport, reg, &value, 1);
    chip.write(Bus::Transport, chipreg::PAGE_ID, &p0, 1);
}

// Needs page 0 to be selected, as page1() leaves it. The whole register is written, so its other
// bits are sent as 0.
void resetInterrupts(VirtualChip& chip) {
    const std::uint8_t rst = chipreg::TRIGGER_RST_INT;
    chip.write(Bus::Transport, chipreg::SYS_TRIGGER, &rst, 1);
}

TEST(ChipInterrupts, EnabledSourcesLatchInIntStaAndMaskedOnesRaiseThePin) {
    VirtualChip chip;
    std::mutex m;
    std::vector<bool> levels;
    chip.setIntPinListener([&](bool high) {
        const std::lock_guard lock(m);
        levels.push_back(high);
    });
    page1(chip, chipreg::P1_INT_EN, 0x45);   // bits 0, 2, 6
    page1(chip, chipreg::P1_INT_MSK, 0x04);  // only bit 2 reaches the pin

    chip.raiseInterrupt(1);  // not enabled
    EXPECT_EQ(chip.peek(0, chipreg::INT_STA), 0);
    chip.raiseInterrupt(6);  // enabled, not routed
    EXPECT_EQ(chip.peek(0, chipreg::INT_STA), 0x40);
    EXPECT_FALSE(chip.intPin());
    chip.raiseInterrupt(2);
    // Status bits add up until a reset: 0x40 from source 6 stays and source 2 adds 0x04.
    EXPECT_EQ(chip.peek(0, chipreg::INT_STA), 0x44);
    EXPECT_TRUE(chip.intPin());
    chip.raiseInterrupt(2);  // already high: no second edge

    resetInterrupts(chip);
    EXPECT_EQ(chip.peek(0, chipreg::INT_STA), 0);
    EXPECT_FALSE(chip.intPin());
    EXPECT_EQ(chip.peek(0, chipreg::SYS_TRIGGER) & chipreg::TRIGGER_RST_INT, 0) << "self-clearing";
    const std::lock_guard lock(m);
    // Four raises and one reset give two calls: the rise from source 2 and the fall from the
    // reset. The listener hears changes of level, not interrupts.
    EXPECT_EQ(levels, (std::vector<bool>{true, false}));
}

TEST(ChipInterrupts, DataReadyFollowsTheSamplesOfTheMode) {
    ChipTiming fast;
    fast.boot = 1ms;
    VirtualChip chip(fast);
    // Enables bits 0, 1 and 4; the mask below routes bit 0 alone to the pin.
    page1(chip, chipreg::P1_INT_EN, 0x13);
    page1(chip, chipreg::P1_INT_MSK, 0x01);
    std::this_thread::sleep_for(30ms);
    chip.tick();
    EXPECT_EQ(chip.peek(0, chipreg::INT_STA), 0) << "no data in Config";

    const std::uint8_t ndof = static_cast<std::uint8_t>(Mode::NDOF);
    chip.write(Bus::Transport, chipreg::OPR_MODE, &ndof, 1);
    // Puts the sample number into the accelerometer output, where the end of the test reads it
    // back.
    chip.setSampleStamp(chipreg::ACC_DATA);
    // Every sample raises accelerometer/fusion and gyroscope data ready; the
    // magnetometer's come at 20 Hz, so within 120 ms at least one.
    std::uint8_t seen = 0;
    const auto end = Clock::now() + 120ms;
    while (Clock::now() < end) {
        // tick() returns the time to wake for next, so the loop sleeps until then instead of
        // spinning.
        std::this_thread::sleep_until(chip.tick());
        seen |= chip.peek(0, chipreg::INT_STA);
    }
    EXPECT_EQ(seen, 0x13);
    EXPECT_TRUE(chip.intPin());

    // The outputs carry the sample they belong to.
    const auto counter = chip.sampleCounter();
    std::uint8_t acc[2]{};
    chip.read(Bus::Transport, chipreg::ACC_DATA, acc, 2);
    // Low byte first: bytes 0x34, 0x12 give 0x1234.
    const auto stamp = static_cast<std::uint16_t>(acc[0] | acc[1] << 8);
    // The counter is read before the registers, so a sample may arrive in between and put the
    // stamp one ahead, but never behind. Both sides are cut to the 16 bits the register pair
    // holds.
    EXPECT_GE(stamp, static_cast<std::uint16_t>(counter));
    EXPECT_LE(stamp, static_cast<std::uint16_t>(counter + 1));
}

}  // namespace

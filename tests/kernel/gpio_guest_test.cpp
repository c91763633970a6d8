// SPDX-License-Identifier: MIT
// The INT-line readers on a real kernel: runs as root inside the amd64 guest
// of scripts/test-kernel gpio, where gpio-sim banks are made through
// configfs. The virtual chip runs in this program behind a UART
// pseudo-terminal; its INT pin drives a gpio-sim line through the line's
// simulated pull (sim_gpioN/pull), so every edge the readers see is the
// kernel's, with the kernel's time stamps and the kernel's answers for busy,
// removed and forbidden lines. Nothing of the interposer is linked here.
#include <fcntl.h>
#include <grp.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "navlet.h"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/registers.hpp"
#include "navletsim/uart_responder.hpp"

namespace {

using namespace std::chrono_literals;
using navletlib::BNO055;
using navletlib::LogLevel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace chipreg = navletsim::chipreg;

std::int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}
std::int64_t stampOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

/// Waits for a condition; the guest is slow (TCG on a loaded host), so the
/// bound is generous and only ends a wait for what will not come.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound = 120s) {
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
bool tryWrite(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}
void writeText(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(tryWrite(path, text)) << "writing \"" << text << "\" to " << path;
}

/// One gpio-sim device made through configfs: one bank of named lines.
class SimBank {
public:
    SimBank(std::string name, std::string label, const std::vector<std::string>& lineNames)
        : dir_(fs::path("/sys/kernel/config/gpio-sim") / name), label_(std::move(label)) {
        fs::create_directory(dir_);
        fs::create_directory(dir_ / "bank0");
        writeText(dir_ / "bank0/label", label_);
        writeText(dir_ / "bank0/num_lines", std::to_string(lineNames.size()));
        for (std::size_t i = 0; i < lineNames.size(); ++i) {
            fs::create_directory(dir_ / "bank0" / ("line" + std::to_string(i)));
            writeText(dir_ / "bank0" / ("line" + std::to_string(i)) / "name", lineNames[i]);
        }
        lines_ = lineNames.size();
        setLive(true);
    }
    ~SimBank() {
        setLive(false);
        for (std::size_t i = 0; i < lines_; ++i)
            fs::remove(dir_ / "bank0" / ("line" + std::to_string(i)));
        fs::remove(dir_ / "bank0");
        fs::remove(dir_);
    }
    SimBank(const SimBank&) = delete;
    SimBank& operator=(const SimBank&) = delete;

    void setLive(bool on) {
        if (on == live_)
            return;
        writeText(dir_ / "live", on ? "1" : "0");
        live_ = on;
        if (on) {
            device_ = readText(dir_ / "dev_name");
            chip_ = readText(dir_ / "bank0/chip_name");
        }
    }
    /// The device name ("gpiochip1"), its path, its label.
    const std::string& name() const { return chip_; }
    std::string path() const { return "/dev/" + chip_; }
    const std::string& label() const { return label_; }
    /// The line's simulated pull: an input follows it, with an edge. False
    /// once the chip is gone.
    bool pull(unsigned offset, bool up) const {
        return tryWrite(lineDir(offset) / "pull", up ? "pull-up" : "pull-down");
    }
    int value(unsigned offset) const { return std::stoi(readText(lineDir(offset) / "value")); }
    /// The chip's number base in the sysfs GPIO interface.
    int sysfsBase() const {
        for (const auto& e : fs::directory_iterator("/sys/class/gpio")) {
            const std::string n = e.path().filename();
            if (n.rfind("gpiochip", 0) == 0 && readText(e.path() / "label") == label_)
                return std::stoi(readText(e.path() / "base"));
        }
        return -1;
    }

private:
    fs::path lineDir(unsigned offset) const {
        return fs::path("/sys/devices/platform") / device_ / chip_ /
               ("sim_gpio" + std::to_string(offset));
    }
    fs::path dir_;
    std::string label_;
    std::string device_;
    std::string chip_;
    std::size_t lines_ = 0;
    bool live_ = false;
};

/// What the kernel says of a line: its consumer (empty when free) and flags.
struct LineInfo {
    std::string consumer;
    std::uint64_t flags = 0;
};
std::optional<LineInfo> lineInfo(const std::string& chip, unsigned offset) {
    const int fd = ::open(chip.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    gpio_v2_line_info info{};
    info.offset = offset;
    const int rc = ::ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info);
    ::close(fd);
    if (rc != 0)
        return std::nullopt;
    LineInfo out;
    out.flags = info.flags;
    if (info.flags & GPIO_V2_LINE_FLAG_USED)
        out.consumer = info.consumer;
    return out;
}
std::string consumerOf(const std::string& chip, unsigned offset) {
    const auto info = lineInfo(chip, offset);
    return info ? info->consumer : "<no chip>";
}

/// Another program's request of a line (an input with rising edges).
class Holder {
public:
    Holder(const std::string& chip, unsigned offset, const std::string& consumer) {
        const int fd = ::open(chip.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        gpio_v2_line_request req{};
        req.offsets[0] = offset;
        req.num_lines = 1;
        std::strncpy(req.consumer, consumer.c_str(), sizeof req.consumer - 1);
        req.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING;
        if (::ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &req) == 0)
            fd_ = req.fd;
        ::close(fd);
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

/// The virtual chip's INT pin on a gpio-sim line: every change of the pin
/// moves the line's pull, and a thread of its own wakes the chip at each
/// of its samples, so that data-ready interrupts come on time. Each rise's
/// time (CLOCK_MONOTONIC, taken before the pull moves) is kept.
class PullWire {
public:
    PullWire(std::shared_ptr<navletsim::VirtualChip> chip, const SimBank& bank, unsigned offset)
        : chip_(std::move(chip)) {
        EXPECT_TRUE(bank.pull(offset, false));
        chip_->setIntPinListener([this, &bank, offset](bool high) {
            if (high) {
                std::lock_guard lock(m_);
                rises_.push_back(nowNs());
            }
            bank.pull(offset, high);
        });
        thread_ = std::thread([this] {
            std::unique_lock lock(m_);
            while (!stop_) {
                lock.unlock();
                const auto next = chip_->tick();
                lock.lock();
                cv_.wait_until(lock, next, [this] { return stop_; });
            }
        });
    }
    ~PullWire() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
        chip_->setIntPinListener({});
    }
    PullWire(const PullWire&) = delete;
    PullWire& operator=(const PullWire&) = delete;
    std::vector<std::int64_t> rises() const {
        std::lock_guard lock(m_);
        return rises_;
    }

private:
    std::shared_ptr<navletsim::VirtualChip> chip_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::vector<std::int64_t> rises_;
    std::thread thread_;
};

/// Messages of a device, kept for the checks.
class Messages {
public:
    BNO055::Logger logger() {
        return [this](LogLevel level, std::string_view text) {
            std::lock_guard lock(m_);
            entries_.emplace_back(level, std::string(text));
        };
    }
    std::vector<std::pair<LogLevel, std::string>> entries() const {
        std::lock_guard lock(m_);
        return entries_;
    }
    int count(LogLevel level) const {
        int n = 0;
        for (const auto& e : entries())
            n += e.first == level ? 1 : 0;
        return n;
    }
    bool has(const std::string& part) const {
        for (const auto& e : entries())
            if (e.second.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    mutable std::mutex m_;
    std::vector<std::pair<LogLevel, std::string>> entries_;
};

navletsim::ChipTiming quickBoot() {
    navletsim::ChipTiming t;
    t.boot = 30ms;
    return t;
}

constexpr unsigned kIntLine = 5;  // "NAVLET_INT" on the first bank
constexpr const char* kLineName = "NAVLET_INT";

/// Two gpio-sim banks (the second so that names and labels must be looked
/// up, not guessed), a virtual chip behind a pseudo-terminal with its INT
/// pin on line 5 of the first bank, and a device begun on it.
class KernelGpio : public ::testing::Test {
protected:
    SimBank other{"navlet-other", "navlet-other-bank", {"A0", "A1", "A2", "A3"}};
    SimBank bank{
        "navlet-int", "navlet-int-bank", {"L0", "L1", "L2", "L3", "L4", kLineName, "L6", "L7"}};
    std::shared_ptr<navletsim::VirtualChip> chip =
        std::make_shared<navletsim::VirtualChip>(quickBoot(), navletsim::MotionParams::still());
    navletsim::UartResponder uart{chip};
    PullWire wire{chip, bank, kIntLine};
    Messages messages;
    std::unique_ptr<BNO055> device;

    void SetUp() override {
        // A real chip's noise: a still chip whose outputs never move looks
        // frozen to the device after a while, and is reset.
        chip->setNoise(true);
        BNO055::UARTConfig config;
        config.device = uart.slavePath();
        config.timeout_sec = 2.0;  // the guest is slow
        device = std::make_unique<BNO055>(config);
        device->setLogger(messages.logger());
        ASSERT_TRUE(device->begin());
    }
    void TearDown() override { device.reset(); }

    /// The raw bursts in the chip's log.
    std::vector<navletsim::LogEntry> bursts() const {
        std::vector<navletsim::LogEntry> out;
        for (const auto& e : chip->log())
            if (e.reg == chipreg::ACC_DATA && e.length == 18)
                out.push_back(e);
        return out;
    }
};

struct Stamped {
    std::mutex m;
    std::vector<std::int64_t> stamps;
    std::size_t size() {
        std::lock_guard lock(m);
        return stamps.size();
    }
};

/// Each way of naming the line, on the C++ face.
struct Naming {
    const char* name;
    std::function<bool(BNO055&, const SimBank&, BNO055::TimedRawDataCallback)> start;
};

std::vector<Naming> namings() {
    return {
        {"path",
         [](BNO055& d, const SimBank& b, auto cb) {
             return d.startInterruptDrivenReadingTimed(b.path(), kIntLine, cb);
         }},
        {"device name",
         [](BNO055& d, const SimBank& b, auto cb) {
             return d.startInterruptDrivenReadingTimed(b.name(), kIntLine, cb);
         }},
        {"label",
         [](BNO055& d, const SimBank& b, auto cb) {
             return d.startInterruptDrivenReadingTimed(b.label(), kIntLine, cb);
         }},
        {"line name", [](BNO055& d, const SimBank&,
                         auto cb) { return d.startInterruptDrivenReadingTimed(kLineName, cb); }},
    };
}

TEST_F(KernelGpio, DataReadyEdgesAreReadOnceEachWithTheKernelsTimeStampsAndTheLineIsReleased) {
    device->setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    for (const auto& n : namings()) {
        SCOPED_TRACE(n.name);
        Stamped got;
        chip->clearLog();
        ASSERT_TRUE(n.start(*device, bank, [&](const BNO055::RawSensorData&, std::int64_t s) {
            std::lock_guard lock(got.m);
            got.stamps.push_back(s);
        }));
        ASSERT_EQ(device->interruptLineError(), "");
        const auto held = lineInfo(bank.path(), kIntLine);
        ASSERT_TRUE(held);
        EXPECT_EQ(held->consumer, "navlet");
        EXPECT_EQ(held->flags & (GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                                 GPIO_V2_LINE_FLAG_EDGE_FALLING),
                  GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING);
        ASSERT_TRUE(waitFor([&] { return got.size() >= 8; }));
        device->stopInterruptDrivenReading();
        EXPECT_EQ(consumerOf(bank.path(), kIntLine), "") << "released on stop";

        const auto reads = bursts();
        const auto rises = wire.rises();
        std::lock_guard lock(got.m);
        // One burst per edge, nothing more; a reading in flight when the
        // stop came is not delivered.
        ASSERT_GE(reads.size(), got.stamps.size());
        ASSERT_LE(reads.size(), got.stamps.size() + 1);
        for (std::size_t i = 0; i < got.stamps.size(); ++i) {
            SCOPED_TRACE(i);
            const std::int64_t s = got.stamps[i];
            const std::int64_t after = i == 0 ? 0 : stampOf(reads[i - 1].time);
            EXPECT_LE(s, stampOf(reads[i].time)) << "taken before its reading";
            EXPECT_GT(s, after) << "an edge after the previous reading";
            bool rose = false;
            for (auto r : rises)
                rose = rose || (r >= after && r <= s);
            EXPECT_TRUE(rose) << "the pin rose between the previous reading and the stamp";
        }
    }
    EXPECT_EQ(messages.count(LogLevel::Error), 0);
}

TEST_F(KernelGpio, SysfsGpioReadsEachRisingEdge) {
    if (!fs::exists("/sys/class/gpio/export"))
        GTEST_SKIP() << "the kernel has no sysfs GPIO";
    const int base = bank.sysfsBase();
    ASSERT_GE(base, 0);
    const int pin = base + static_cast<int>(kIntLine);
    device->setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    Stamped got;
    chip->clearLog();
    ASSERT_TRUE(device->startInterruptDrivenReadingTimed(
        pin, [&](const BNO055::RawSensorData&, std::int64_t s) {
            std::lock_guard lock(got.m);
            got.stamps.push_back(s);
        }));
    ASSERT_EQ(device->interruptLineError(), "");
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "sysfs");
    ASSERT_TRUE(waitFor([&] { return got.size() >= 8; }));
    device->stopInterruptDrivenReading();
    EXPECT_FALSE(fs::exists("/sys/class/gpio/gpio" + std::to_string(pin))) << "unexported";
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "");
    std::lock_guard lock(got.m);
    EXPECT_GE(bursts().size(), got.stamps.size());
    EXPECT_LE(bursts().size(), got.stamps.size() + 1);
    for (std::size_t i = 1; i < got.stamps.size(); ++i)
        EXPECT_GT(got.stamps[i], got.stamps[i - 1]);
}

/// The motion event reader on each face: an interrupt the chip raises
/// reaches the callback as its event, with the kernel's time stamp.
struct EventCount {
    std::atomic<int> count{0};
    std::atomic<int> last{0};
    std::atomic<std::int64_t> stamp{0};
};

TEST_F(KernelGpio, MotionEventsReachTheCppAndCFaces) {
    device->enableMotionEvent(navletlib::MotionEvent::AccelHighG);
    EventCount cpp;
    ASSERT_TRUE(device->startMotionEventReading(bank.label(), kIntLine,
                                                [&](navletlib::MotionEvent e, std::int64_t s) {
                                                    cpp.last = static_cast<int>(e);
                                                    cpp.stamp = s;
                                                    ++cpp.count;
                                                }));
    ASSERT_EQ(consumerOf(bank.path(), kIntLine), "navlet");
    const std::int64_t before = nowNs();
    chip->raiseInterrupt(chipreg::INT_ACC_HIGH_G);
    ASSERT_TRUE(waitFor([&] { return cpp.count.load() == 1; }));
    EXPECT_EQ(cpp.last.load(), static_cast<int>(navletlib::MotionEvent::AccelHighG));
    EXPECT_GE(cpp.stamp.load(), before);
    EXPECT_LE(cpp.stamp.load(), nowNs());
    ASSERT_TRUE(waitFor([&] { return !chip->intPin(); })) << "cleared by the reader";
    chip->raiseInterrupt(chipreg::INT_ACC_HIGH_G);
    ASSERT_TRUE(waitFor([&] { return cpp.count.load() == 2; })) << "the pin rose again";
    device->stopMotionEventReading();
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "");
    device.reset();

    // The C face, by line name.
    bno055_handle h = bno055_create_uart(uart.slavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(bno055_begin(h, BNO055_MODE_NDOF));
    ASSERT_EQ(bno055_enable_motion_event(h, BNO055_MOTION_ACCEL_HIGH_G, true), BNO055_OK);
    EventCount c;
    ASSERT_TRUE(bno055_start_motion_event_reading_named(
        h, kLineName,
        [](int event, int64_t stamp, void* user) {
            auto* e = static_cast<EventCount*>(user);
            e->last = event;
            e->stamp = stamp;
            ++e->count;
        },
        &c));
    EXPECT_EQ(bno055_interrupt_line_error(h, nullptr, 0), 0u);
    chip->raiseInterrupt(chipreg::INT_ACC_HIGH_G);
    EXPECT_TRUE(waitFor([&] { return c.count.load() == 1; }));
    EXPECT_EQ(c.last.load(), BNO055_MOTION_ACCEL_HIGH_G);
    bno055_stop_motion_event_reading(h);
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "");
    bno055_destroy(h);
}

TEST_F(KernelGpio, TheCInterruptReaderReadsEdgesOnTheLineItNames) {
    bno055_handle h = bno055_create_uart(uart.slavePath().c_str(), 115200);
    ASSERT_NE(h, nullptr);
    device.reset();
    ASSERT_TRUE(bno055_begin(h, BNO055_MODE_NDOF));
    bno055_set_data_ready_interrupts(h, BNO055_DATA_READY_ACCEL);
    std::atomic<int> count{0};
    auto cb = [](const bno055_raw_sensor_data*, int64_t, void* user) {
        ++*static_cast<std::atomic<int>*>(user);
    };
    ASSERT_TRUE(bno055_start_interrupt_driven_reading_line_timed(h, bank.label().c_str(), kIntLine,
                                                                 cb, &count));
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "navlet");
    EXPECT_TRUE(waitFor([&] { return count.load() >= 5; }));
    bno055_stop_interrupt_driven_reading(h);
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "");
    bno055_destroy(h);
}

TEST_F(KernelGpio, ABusyLineIsAnErrorNamingItsHolderAndALaterStartWorks) {
    Holder other(bank.path(), kIntLine, "other-daemon");
    ASSERT_TRUE(other.held());
    ASSERT_TRUE(device->startInterruptDrivenReading(kLineName, [](const auto&) {}));
    EXPECT_EQ(device->interruptLineError(),
              "GPIO line 5 of " + bank.path() + " is busy: held by \"other-daemon\"");
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "other-daemon");
    device->stopInterruptDrivenReading();

    other.release();
    device->setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    std::atomic<int> count{0};
    ASSERT_TRUE(device->startInterruptDrivenReading(kLineName, [&](const auto&) { ++count; }));
    EXPECT_EQ(device->interruptLineError(), "");
    EXPECT_TRUE(waitFor([&] { return count.load() >= 2; }));
    // Now the reader holds it: another program is turned away, and the
    // kernel names navlet as the holder.
    Holder late(bank.path(), kIntLine, "late");
    EXPECT_FALSE(late.held());
    device->stopInterruptDrivenReading();
}

/// A child that drops root and tries each form on a chip it may not open,
/// with a device of its own on the parent's pseudo-terminal: its exit
/// status counts the checks that failed.
int deniedChild(const SimBank& bank, const std::string& uartPath, int pin) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        return 100;
    BNO055::UARTConfig config;
    config.device = uartPath;
    config.timeout_sec = 2.0;
    BNO055 device(config);
    int failed = 0;
    struct Try {
        std::function<bool()> start;
        std::string expected;
    };
    std::vector<Try> tries{
        {[&] { return device.startInterruptDrivenReading(bank.path(), kIntLine, [](auto&) {}); },
         "Cannot open GPIO chip " + bank.path()},
        // A label or a line name cannot be looked for without opening the
        // chips: the first one that refuses is named.
        {[&] { return device.startInterruptDrivenReading(bank.label(), kIntLine, [](auto&) {}); },
         "Cannot open GPIO chip /dev/gpiochip"},
        {[&] { return device.startInterruptDrivenReading(kLineName, [](auto&) {}); },
         "Cannot open GPIO chip /dev/gpiochip"},
        {[&] { return device.startMotionEventReading(bank.path(), kIntLine, [](auto, auto) {}); },
         "Cannot open GPIO chip " + bank.path()},
    };
    if (pin >= 0)
        tries.push_back({[&] { return device.startInterruptDrivenReading(pin, [](auto&) {}); },
                         "GPIO " + std::to_string(pin)});
    for (const auto& t : tries) {
        const bool started = t.start();
        const std::string why = device.interruptLineError();
        device.stopInterruptDrivenReading();
        device.stopMotionEventReading();
        const bool ok = started && why.find(t.expected) != std::string::npos &&
                        why.find("Permission denied") != std::string::npos &&
                        why.find("not found") == std::string::npos;
        if (!ok) {
            std::fprintf(stderr, "denied: expected \"%s\" and \"Permission denied\", got \"%s\"\n",
                         t.expected.c_str(), why.c_str());
            ++failed;
        }
    }
    return failed;
}

TEST_F(KernelGpio, AChipAnUnprivilegedUserMayNotOpenIsSaidToBeDenied) {
    ASSERT_EQ(::access(bank.path().c_str(), F_OK), 0);
    struct stat st {};
    ASSERT_EQ(::stat(bank.path().c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0007, 0u) << "the device node is for root only";
    const int pin = fs::exists("/sys/class/gpio/export") ? bank.sysfsBase() + int{kIntLine} : -1;
    // The terminal is the parent's (its responder answers from here); the
    // child may open it, nothing else of root's.
    ASSERT_EQ(::chmod(uart.slavePath().c_str(), 0666), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 102;
        try {
            failed = deniedChild(bank, uart.slavePath(), pin);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "denied: %s\n", e.what());
        }
        std::fflush(nullptr);
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the unprivileged child";
    EXPECT_EQ(consumerOf(bank.path(), kIntLine), "");
}

// Last, and once per boot: Debian 12's kernel does not survive a gpio-sim
// chip removed while a line of it is requested with edge detection (it warns
// "REMOVING GPIOCHIP WITH GPIOS STILL REQUESTED", and the next line request
// of any chip may oops in the slab allocator), so nothing runs after it.
TEST_F(KernelGpio, AChipRemovedUnderARunningReaderEndsItWithOneWarning) {
    SimBank gone{"navlet-gone", "navlet-gone-bank", {"G0", "G1", "G2"}};
    PullWire goneWire{chip, gone, 1};
    Messages log;
    device->setLogger(log.logger());
    std::atomic<int> delivered{0};
    device->setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
    ASSERT_TRUE(
        device->startInterruptDrivenReading(gone.path(), 1, [&](const auto&) { ++delivered; }));
    ASSERT_TRUE(waitFor([&] { return delivered.load() >= 1; })) << "it ran";

    gone.setLive(false);
    ASSERT_TRUE(waitFor([&] { return log.count(LogLevel::Warning) >= 1; }));
    const std::string why = device->interruptLineError();
    EXPECT_NE(why.find("GPIO line 1 of " + gone.path()), std::string::npos) << why;
    EXPECT_NE(why.find("gone"), std::string::npos) << why;
    // The reader has ended: the bus stays quiet and nothing more comes.
    chip->clearLog();
    const int before = delivered.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(delivered.load(), before);
    EXPECT_TRUE(bursts().empty());
    EXPECT_EQ(log.count(LogLevel::Warning), 1);
    device->stopInterruptDrivenReading();
    device->setLogger({});
}

}  // namespace

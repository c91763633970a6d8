// The motion event reader: on every rising edge of the INT pin (a sysfs GPIO
// line or a line of a GPIO character device) it reads INT_STA, clears the
// chip's interrupt and hands each motion event bit to the callback; on a
// device whose Transport is open it reads INT_STA every 10 ms instead.
#include "core/impl.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <system_error>

#include "bus/pause.hpp"
#include "readers/gpio_chardev.hpp"
#include "readers/gpio_sysfs.hpp"
#include "readers/mode_watch.hpp"
#include "readers/timestamp.hpp"

namespace navletlib {

namespace {

constexpr std::chrono::milliseconds kStatusPeriod{10};
constexpr std::chrono::milliseconds kAfterExport{100};
constexpr int kPollTimeoutMs = 100;

// The motion events in the order their bits are handed over.
constexpr std::array<MotionEvent, 5> kEvents{MotionEvent::GyroAnyMotion, MotionEvent::GyroHighRate,
                                             MotionEvent::AccelHighG, MotionEvent::AccelAnyMotion,
                                             MotionEvent::AccelNoMotion};

using Impl = BNO055::Impl;

void clearInterrupt(Impl& impl) {
    impl.trigger(reg::SYS_TRIGGER_RST_INT);
}

/// Read INT_STA and clear it (always after an edge, so that the pin can
/// rise again; when a bit is set otherwise), then hand over each motion
/// event. `stampNs` 0: stamp with the end of the read.
void takeEvents(Impl& impl, std::int64_t stampNs, bool afterEdge) {
    std::uint8_t status = 0;
    bool read = false;
    {
        // Between configuration operations only: one of them may have page 1
        // selected, where 0x37 is another register.
        const RecursiveLock config(impl.configMutex);
        read = impl.read8(reg::INT_STA, status);
        if (afterEdge || (read && status != 0)) {
            clearInterrupt(impl);
        }
    }
    if (!read) {
        return;
    }
    const std::int64_t stamp = stampNs != 0 ? stampNs : readers::monotonicNanoseconds();
    for (const MotionEvent event : kEvents) {
        if ((status & (1u << static_cast<unsigned>(event))) != 0 && impl.eventRunning.load() &&
            impl.eventCallback) {
            impl.eventCallback(event, stamp);
        }
    }
}

/// The reader's periodic mode check: a lock failure or a throwing logger
/// costs this check only, as in the other readers.
void checkMode(Impl& impl, readers::ModeWatch& watch) noexcept {
    try {
        watch.tick(impl);
    } catch (const std::exception&) {
    }
}

void onEdges(Impl& impl, gpio::EdgeSource& source, readers::ModeWatch& watch) {
    source.setWake(impl.eventWake.get());
    // A pin left high by an earlier interrupt would never rise again.
    clearInterrupt(impl);
    while (impl.eventRunning.load()) {
        const std::int64_t seen = source.waitForEdge(kPollTimeoutMs);
        if (!impl.eventRunning.load()) {
            break;
        }
        checkMode(impl, watch);
        if (seen != 0) {
            takeEvents(impl, seen, true);
        }
    }
}

void runEventWorker(Impl& impl) {
    impl.log(LogLevel::Info, "Starting motion event thread...");
    readers::ModeWatch watch;
    const bool timed = impl.transportOpen();
    if (timed) {
        while (impl.eventRunning.load()) {
            impl.readerSleepUntil(impl.eventRunning,
                                  std::chrono::steady_clock::now() + kStatusPeriod);
            if (impl.eventRunning.load()) {
                checkMode(impl, watch);
                takeEvents(impl, 0, false);
            }
        }
    } else if (impl.eventLine.kind != Impl::IrqLine::Kind::Sysfs) {
        gpio::LineRequest line;
        const std::string failure = impl.eventLine.kind == Impl::IrqLine::Kind::Name
                                        ? line.requestByName(impl.eventLine.name)
                                        : line.request(impl.eventLine.chip, impl.eventLine.offset);
        if (!failure.empty()) {
            impl.log(LogLevel::Error, failure);
            impl.eventRunning.exchange(false);
            return;
        }
        onEdges(impl, line, watch);
    } else {
        const std::string pin = std::to_string(impl.eventGpioPin);
        if (gpio::writeText(std::string(gpio::EXPORT_PATH), pin)) {
            pause(kAfterExport);  // give udev time to create the line's files
        }
        gpio::writeText(gpio::linePath(pin, "/direction"), "in");
        gpio::writeText(gpio::linePath(pin, "/edge"), "rising");
        {
            gpio::ValueFile value(gpio::linePath(pin, "/value"));
            if (!value.isOpen()) {
                impl.log(LogLevel::Error, "Failed to open GPIO value sysfs file for motion events");
                impl.eventRunning.exchange(false);
                return;
            }
            onEdges(impl, value, watch);
        }
        gpio::writeText(std::string(gpio::UNEXPORT_PATH), pin);
    }
    impl.log(LogLevel::Info, "Motion event thread stopped.");
}

bool startEvents(Impl& impl, BNO055::MotionEventCallback callback,
                 const std::function<void()>& storeLine) {
    if (impl.eventRunning.load() || impl.irqRunning.load()) {
        return false;  // one reader of the INT pin at a time
    }
    if (impl.eventThread.joinable()) {
        impl.eventThread.join();  // a worker that ended by itself
    }
    if (!impl.eventWake.valid()) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        impl.eventWake.reset(fd);
    }
    eventfd_t stale = 0;
    static_cast<void>(::eventfd_read(impl.eventWake.get(), &stale));  // an earlier stop's wake-up
    storeLine();
    impl.eventCallback = std::move(callback);
    impl.eventRunning.exchange(true);
    try {
        const std::lock_guard<std::mutex> handles(impl.workerHandleMutex);
        impl.eventThread = std::thread([&impl] {
            runEventWorker(impl);
            impl.workerEnded();
        });
    } catch (...) {
        impl.eventRunning.exchange(false);
        throw;
    }
    return true;
}

}  // namespace

void BNO055::Impl::wakeEventReader() noexcept {
    eventRunning.exchange(false);
    if (eventWake.valid()) {
        static_cast<void>(::eventfd_write(eventWake.get(), 1));
    }
}

bool BNO055::startMotionEventReading(std::int32_t gpioPin, MotionEventCallback callback) {
    Impl& impl = *impl_;
    return startEvents(impl, std::move(callback), [&] {
        impl.eventGpioPin = gpioPin;
        impl.eventLine = {};
    });
}

bool BNO055::startMotionEventReading(const std::string& chip, std::uint32_t lineOffset,
                                     MotionEventCallback callback) {
    Impl& impl = *impl_;
    return startEvents(impl, std::move(callback), [&] {
        impl.eventLine = {Impl::IrqLine::Kind::ChipOffset, chip, lineOffset, {}};
    });
}

bool BNO055::startMotionEventReading(const std::string& lineName, MotionEventCallback callback) {
    Impl& impl = *impl_;
    return startEvents(impl, std::move(callback), [&] {
        impl.eventLine = {Impl::IrqLine::Kind::Name, {}, 0, lineName};
    });
}

void BNO055::stopMotionEventReading() {
    impl_->wakeEventReader();
    impl_->stopReader(impl_->eventRunning, impl_->eventThread);
}

bool BNO055::isMotionEventReading() const noexcept {
    return impl_->eventRunning.load();
}

}  // namespace navletlib

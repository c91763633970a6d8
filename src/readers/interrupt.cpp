// The interrupt-driven reader: one raw burst per rising edge of a GPIO line
// (sysfs, or a line of a GPIO character device), or every 10 ms on a device
// whose Transport is open. With data-ready interrupts enabled, each edge's
// burst is followed by a clear of the chip's interrupt (RST_INT).
#include "core/impl.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "bus/pause.hpp"
#include "readers/gpio_chardev.hpp"
#include "readers/gpio_sysfs.hpp"
#include "readers/mode_watch.hpp"
#include "readers/timestamp.hpp"
#include "readers/untimed.hpp"

namespace navletlib {

namespace {

constexpr std::chrono::milliseconds kTimedPeriod{10};
constexpr std::chrono::milliseconds kAfterExport{100};
constexpr int kPollTimeoutMs = 100;

using Impl = BNO055::Impl;

/// Clears the chip's latched interrupt, so that the INT pin can rise again
/// for the next data-ready event; does nothing while none is enabled.
void clearDataReady(Impl& impl) {
    {
        const MutexLock lock(impl.busMutex);
        if (impl.page1.dataReady == 0) {
            return;
        }
    }
    impl.trigger(reg::SYS_TRIGGER_RST_INT);
}

/// Reads on every edge of `source` until the reader is stopped.
template <typename Watch, typename Deliver>
void readOnEdges(Impl& impl, gpio::EdgeSource& source, Watch& watch, Deliver& deliver) {
    // A pin left high by an earlier interrupt would never rise again.
    clearDataReady(impl);
    while (impl.irqRunning.load()) {
        const std::int64_t seen = source.waitForEdge(kPollTimeoutMs);
        watch();
        if (seen != 0) {
            deliver(seen);
        }
    }
}

void runInterruptWorker(BNO055& device, Impl& impl) {
    impl.log(LogLevel::Info, "Starting background hardware interrupt (IRQ) waiting thread...");

    readers::ModeWatch modeWatch;
    const auto watch = [&] {
        try {
            modeWatch.tick(impl);
        } catch (const std::exception&) {
            // A lock failure or a throwing logger costs this check only.
        }
    };
    // `edgeNs`: the time of the edge, or 0 to stamp the reading with the end
    // of its transaction (timed mode).
    const auto deliver = [&](std::int64_t edgeNs) {
        auto data = device.getRawSensorDataNoexcept();
        if (edgeNs != 0) {
            clearDataReady(impl);
        }
        if (data) {
            const std::int64_t stamp = edgeNs != 0 ? edgeNs : readers::monotonicNanoseconds();
            if (impl.irqCallback && impl.irqRunning.load()) {
                impl.irqCallback(*data, stamp);
            }
        }
    };

    const bool timed = impl.transportOpen();
    if (timed) {
        while (impl.irqRunning.load()) {
            impl.readerSleepUntil(impl.irqRunning, std::chrono::steady_clock::now() + kTimedPeriod);
            watch();
            deliver(0);
        }
        impl.log(LogLevel::Info, "Mock hardware interrupt thread stopped.");
        return;
    }

    if (impl.irqLine.kind != Impl::IrqLine::Kind::Sysfs) {
        {
            gpio::LineRequest line;
            const std::string failure = impl.irqLine.kind == Impl::IrqLine::Kind::Name
                                            ? line.requestByName(impl.irqLine.name)
                                            : line.request(impl.irqLine.chip, impl.irqLine.offset);
            if (!failure.empty()) {
                impl.log(LogLevel::Error, failure);
                impl.irqRunning.exchange(false);
                return;
            }
            readOnEdges(impl, line, watch, deliver);
        }  // the line is released here
        impl.log(LogLevel::Info, "Hardware interrupt waiting thread stopped.");
        return;
    }

    const std::string pin = std::to_string(impl.gpioPin);
    if (gpio::writeText(std::string(gpio::EXPORT_PATH), pin)) {
        pause(kAfterExport);  // give udev time to create the line's files
    }
    gpio::writeText(gpio::linePath(pin, "/direction"), "in");
    gpio::writeText(gpio::linePath(pin, "/edge"), "rising");
    {
        gpio::ValueFile value(gpio::linePath(pin, "/value"));
        if (!value.isOpen()) {
            impl.log(LogLevel::Error,
                     "Failed to open GPIO value sysfs file for interrupt monitoring");
            impl.irqRunning.exchange(false);
            return;
        }
        readOnEdges(impl, value, watch, deliver);
    }
    gpio::writeText(std::string(gpio::UNEXPORT_PATH), pin);
    impl.log(LogLevel::Info, "Hardware interrupt waiting thread stopped.");
}

/// Start: the line is stored only when the worker is started.
bool startIrq(BNO055& device, Impl& impl, BNO055::TimedRawDataCallback callback,
              const std::function<void()>& storeLine) {
    if (impl.irqRunning.load() || impl.eventRunning.load()) {
        return false;  // one reader of the INT pin at a time
    }
    if (impl.irqThread.joinable()) {
        impl.irqThread.join();  // a worker that ended by itself
    }
    storeLine();
    impl.irqCallback = std::move(callback);
    impl.irqRunning.exchange(true);
    try {
        const std::lock_guard<std::mutex> handles(impl.workerHandleMutex);
        impl.irqThread = std::thread([&device, &impl] {
            runInterruptWorker(device, impl);
            impl.workerEnded();
        });
    } catch (...) {
        impl.irqRunning.exchange(false);
        throw;
    }
    return true;
}

}  // namespace

bool BNO055::startInterruptDrivenReading(std::int32_t gpioPin, RawDataCallback callback) {
    return startInterruptDrivenReadingTimed(gpioPin,
                                            readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startInterruptDrivenReadingTimed(std::int32_t gpioPin, TimedRawDataCallback callback) {
    Impl& impl = *impl_;
    return startIrq(*this, impl, std::move(callback), [&] {
        impl.gpioPin = gpioPin;
        impl.irqLine = {};
    });
}

bool BNO055::startInterruptDrivenReading(const std::string& chip, std::uint32_t lineOffset,
                                         RawDataCallback callback) {
    return startInterruptDrivenReadingTimed(chip, lineOffset,
                                            readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startInterruptDrivenReadingTimed(const std::string& chip, std::uint32_t lineOffset,
                                              TimedRawDataCallback callback) {
    Impl& impl = *impl_;
    return startIrq(*this, impl, std::move(callback), [&] {
        impl.irqLine = {Impl::IrqLine::Kind::ChipOffset, chip, lineOffset, {}};
    });
}

bool BNO055::startInterruptDrivenReading(const std::string& lineName, RawDataCallback callback) {
    return startInterruptDrivenReadingTimed(lineName,
                                            readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startInterruptDrivenReadingTimed(const std::string& lineName,
                                              TimedRawDataCallback callback) {
    Impl& impl = *impl_;
    return startIrq(*this, impl, std::move(callback), [&] {
        impl.irqLine = {Impl::IrqLine::Kind::Name, {}, 0, lineName};
    });
}

void BNO055::stopInterruptDrivenReading() {
    impl_->stopReader(impl_->irqRunning, impl_->irqThread);
}

}  // namespace navletlib

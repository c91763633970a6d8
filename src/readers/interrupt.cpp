// The interrupt-driven reader: one raw burst per rising edge of a sysfs GPIO
// line, or every 10 ms on a device whose Transport is open.
#include "driver/impl.hpp"

#include <chrono>
#include <mutex>
#include <string>

#include "bus/pause.hpp"
#include "readers/gpio_sysfs.hpp"
#include "readers/mode_watch.hpp"
#include "readers/timestamp.hpp"
#include "readers/untimed.hpp"

namespace navletlib {

namespace {

constexpr std::chrono::milliseconds kTimedPeriod{10};
constexpr std::chrono::milliseconds kAfterExport{100};
constexpr int kPollTimeoutMs = 100;

}  // namespace

namespace {

void runInterruptWorker(BNO055& device, BNO055::Impl& impl) {
    using Impl = BNO055::Impl;
    impl.log(LogLevel::Info, "Starting background hardware interrupt (IRQ) waiting thread...");

    readers::ModeWatch modeWatch;
    const auto watch = [&] {
        try {
            modeWatch.tick(impl);
        } catch (const std::exception&) {
            // A lock failure or a throwing logger costs this check only.
        }
    };
    // `edgeNs`: the time the edge was seen, or 0 to stamp the reading with
    // the end of its transaction.
    const auto deliver = [&](std::int64_t edgeNs) {
        if (auto data = device.getRawSensorDataNoexcept()) {
            const std::int64_t stamp = edgeNs != 0 ? edgeNs : readers::monotonicNanoseconds();
            if (impl.irqCallback && impl.irqRunning.load()) {
                impl.irqCallback(*data, stamp);
            }
        }
    };

    // The bus state is the readers' shared bus: other threads open and close
    // it under busMutex (an on-demand open, a burst that reopens the bus, a
    // reconnection), so it is read under the same lock.
    const bool timed = [&] {
        MutexLock lock(impl.busMutex);
        return impl.transport && impl.fd == Impl::TRANSPORT_OPEN;
    }();
    if (timed) {
        while (impl.irqRunning.load()) {
            impl.readerSleepUntil(impl.irqRunning, std::chrono::steady_clock::now() + kTimedPeriod);
            watch();
            deliver(0);
        }
        impl.log(LogLevel::Info, "Mock hardware interrupt thread stopped.");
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
        while (impl.irqRunning.load()) {
            const bool edge = value.waitForEdge(kPollTimeoutMs);
            const std::int64_t seen = edge ? readers::monotonicNanoseconds() : 0;
            watch();
            if (edge) {
                deliver(seen);
            }
        }
    }
    gpio::writeText(std::string(gpio::UNEXPORT_PATH), pin);
    impl.log(LogLevel::Info, "Hardware interrupt waiting thread stopped.");
}

}  // namespace

bool BNO055::startInterruptDrivenReading(std::int32_t gpioPin, RawDataCallback callback) {
    return startInterruptDrivenReadingTimed(gpioPin,
                                            readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startInterruptDrivenReadingTimed(std::int32_t gpioPin, TimedRawDataCallback callback) {
    Impl& impl = *impl_;
    if (impl.irqRunning.load()) {
        return false;
    }
    if (impl.irqThread.joinable()) {
        impl.irqThread.join();  // a worker that ended by itself
    }
    impl.gpioPin = gpioPin;
    impl.irqCallback = std::move(callback);
    impl.irqRunning.exchange(true);
    try {
        impl.irqThread = std::thread([this, &impl] {
            runInterruptWorker(*this, impl);
            impl.workerEnded();
        });
    } catch (...) {
        impl.irqRunning.exchange(false);
        throw;
    }
    return true;
}

void BNO055::stopInterruptDrivenReading() {
    impl_->stopReader(impl_->irqRunning, impl_->irqThread);
}

}  // namespace navletlib

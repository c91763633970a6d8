// SPDX-License-Identifier: MIT
// The interrupt-driven reader: one raw burst per rising edge of the INT line
// (sysfs GPIO, a line of a GPIO character device, or the interrupt source of
// an open Transport), or every 10 ms on a device whose Transport is open and
// has none. With data-ready interrupts enabled, each edge's burst is followed
// by a clear of the chip's interrupt (RST_INT).
#include "core/impl.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "driver/readout.hpp"
#include "readers/int_line.hpp"
#include "readers/mode_watch.hpp"
#include "readers/timestamp.hpp"
#include "readers/untimed.hpp"
#include "readers/worker.hpp"

namespace navletlib {

namespace {

using Impl = BNO055::Impl;

readers::Worker workerOf(Impl& impl) {
    return {impl, impl.irqRunning, impl.irqThread};
}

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

/// The worker, waiting on `source` (none: the timed mode), which it owns.
void runInterruptWorker(Impl& impl, std::unique_ptr<readers::EdgeSource> source) {
    readers::Worker worker = workerOf(impl);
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
        auto data = readout::rawSensorData(impl);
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

    if (!source) {
        readers::everyPeriod(worker, watch, [&] { deliver(0); });
        impl.log(LogLevel::Info, "Mock hardware interrupt thread stopped.");
        return;
    }
    readers::waitOnEdges(impl, worker, *source, watch, deliver);
    source.reset();  // the line is released (and unexported) before the end message
    impl.log(LogLevel::Info, "Hardware interrupt waiting thread stopped.");
}

/// Start: the line is stored only when the reader is started, and opened
/// before this returns. A line that cannot be had leaves the reader ended
/// by itself (true, no worker), its reason logged and recorded.
template <typename StoreLine>
bool startIrq(Impl& impl, BNO055::TimedRawDataCallback callback, StoreLine storeLine) {
    readers::Worker worker = workerOf(impl);
    if (worker.running() || impl.eventRunning.load()) {
        return false;  // one reader of the INT pin at a time
    }
    worker.reap();  // a worker that ended by itself
    storeLine();
    impl.irqCallback = std::move(callback);
    impl.log(LogLevel::Info, "Starting background hardware interrupt (IRQ) waiting thread...");
    readers::IntLine line =
        readers::openIntLine(impl, impl.irqLine, impl.gpioPin,
                             "Failed to open GPIO value sysfs file for interrupt monitoring");
    if (!line.failure.empty()) {
        return true;
    }
    if (line.source) {
        // A pin left high by an earlier interrupt would never rise again;
        // cleared before the start returns, so the reader listens from then.
        clearDataReady(impl);
    }
    worker.launch([&impl, source = std::move(line.source)]() mutable {
        runInterruptWorker(impl, std::move(source));
    });
    return true;
}

}  // namespace

bool BNO055::startInterruptDrivenReading(std::int32_t gpioPin, RawDataCallback callback) {
    return startInterruptDrivenReadingTimed(gpioPin,
                                            readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startInterruptDrivenReadingTimed(std::int32_t gpioPin, TimedRawDataCallback callback) {
    Impl& impl = *impl_;
    return startIrq(impl, std::move(callback), [&] {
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
    return startIrq(impl, std::move(callback), [&] {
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
    return startIrq(impl, std::move(callback), [&] {
        impl.irqLine = {Impl::IrqLine::Kind::Name, {}, 0, lineName};
    });
}

void BNO055::stopInterruptDrivenReading() {
    workerOf(*impl_).stop();
}

}  // namespace navletlib

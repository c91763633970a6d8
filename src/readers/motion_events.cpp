// SPDX-License-Identifier: MIT
// The motion event reader: on every rising edge of the INT line (a sysfs GPIO
// line, a line of a GPIO character device, or the interrupt source of an open
// Transport) it reads INT_STA, clears the chip's interrupt and hands each
// motion event bit to the callback; on a device whose Transport is open and
// has no interrupt source it reads INT_STA every 10 ms instead.
#include "core/impl.hpp"

#include <array>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "readers/int_line.hpp"
#include "readers/mode_watch.hpp"
#include "readers/timestamp.hpp"
#include "readers/worker.hpp"

namespace navletlib {

namespace {

// The motion events in the order their bits are handed over.
constexpr std::array<MotionEvent, 5> kEvents{MotionEvent::GyroAnyMotion, MotionEvent::GyroHighRate,
                                             MotionEvent::AccelHighG, MotionEvent::AccelAnyMotion,
                                             MotionEvent::AccelNoMotion};

using Impl = BNO055::Impl;

readers::Worker workerOf(Impl& impl) {
    return {impl, impl.eventRunning, impl.eventThread};
}

void clearInterrupt(Impl& impl) {
    impl.trigger(reg::SYS_TRIGGER_RST_INT);
}

/// Read INT_STA and clear it (always after an edge, so that the pin can
/// rise again; when a bit is set otherwise), then hand over each motion
/// event. `stampNs` 0: stamp with the end of the read.
void takeEvents(Impl& impl, std::int64_t stampNs, bool afterEdge) {
    std::uint8_t status = 0;
    bool read = false;
    // A configuration operation that has page 1 selected, where 0x37 is
    // another register, holds the bus: these transactions wait for it.
    read = impl.read8(reg::INT_STA, status);
    if (afterEdge || (read && status != 0)) {
        clearInterrupt(impl);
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

/// The worker, waiting on `source` (none: the timed mode), which it owns.
void runEventWorker(Impl& impl, std::unique_ptr<readers::EdgeSource> source) {
    readers::Worker worker = workerOf(impl);
    readers::ModeWatch modeWatch;
    // A lock failure or a throwing logger costs this check only, as in the
    // other readers.
    const auto watch = [&]() noexcept {
        try {
            modeWatch.tick(impl);
        } catch (const std::exception&) {
        }
    };
    if (!source) {
        readers::everyPeriod(worker, watch, [&] { takeEvents(impl, 0, false); });
    } else {
        readers::waitOnEdges(impl, worker, *source, watch,
                             [&](std::int64_t ns) { takeEvents(impl, ns, true); });
        source.reset();  // the line is released (and unexported) before the end message
    }
    impl.log(LogLevel::Info, "Motion event thread stopped.");
}

/// Start: as the interrupt-driven reader's.
template <typename StoreLine>
bool startEvents(Impl& impl, BNO055::MotionEventCallback callback, StoreLine storeLine) {
    readers::Worker worker = workerOf(impl);
    if (worker.running() || impl.irqRunning.load()) {
        return false;  // one reader of the INT pin at a time
    }
    worker.reap();  // a worker that ended by itself
    storeLine();
    impl.eventCallback = std::move(callback);
    impl.log(LogLevel::Info, "Starting motion event thread...");
    readers::IntLine line =
        readers::openIntLine(impl, impl.eventLine, impl.eventGpioPin,
                             "Failed to open GPIO value sysfs file for motion events");
    if (!line.failure.empty()) {
        return true;
    }
    if (line.source) {
        // A pin left high by an earlier interrupt would never rise again;
        // cleared before the start returns, so the reader listens from then.
        clearInterrupt(impl);
    }
    worker.launch([&impl, source = std::move(line.source)]() mutable {
        runEventWorker(impl, std::move(source));
    });
    return true;
}

}  // namespace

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
    workerOf(*impl_).stop();
}

bool BNO055::isMotionEventReading() const noexcept {
    return impl_->eventRunning.load();
}

}  // namespace navletlib

// SPDX-License-Identifier: MIT
// The two fixed-rate polling readers: all outputs (with the automatic
// calibration save) and the raw sensor triple.
#include "core/impl.hpp"

#include <chrono>
#include <optional>
#include <string_view>

#include "driver/calibration.hpp"
#include "driver/readout.hpp"
#include "readers/mode_watch.hpp"
#include "readers/period.hpp"
#include "readers/timestamp.hpp"
#include "readers/untimed.hpp"
#include "readers/worker.hpp"

namespace navletlib {

namespace {

using readers::periodFor;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;

/// Everything that distinguishes the two readers.
struct Messages {
    std::string_view started;
    std::string_view failed;
    std::string_view stopped;
};

constexpr Messages kAllData{"Starting background async reading thread...",
                            "Async burst read failed", "Background async reading thread stopped."};
constexpr Messages kRaw{"Starting background raw async reading thread...",
                        "Raw burst async read failed",
                        "Background raw async reading thread stopped."};

/// The cycle loop shared by both readers, on the record alone. `read`
/// returns an optional reading, `after` runs at the end of each cycle while
/// the reader runs.
template <typename Read, typename Callback, typename After>
void pollLoop(BNO055::Impl& impl, readers::Worker& worker, double rateHz, const Messages& text,
              PaceRing BNO055::Impl::*pace, Read read, const Callback& callback, After after) {
    impl.log(LogLevel::Info, text.started);
    {
        MutexLock lock(impl.paceMutex);
        (impl.*pace).restart();
    }
    const nanoseconds period = periodFor(rateHz).value_or(nanoseconds(0));
    readers::ModeWatch modeWatch;
    readers::Schedule schedule(period, steady_clock::now());
    while (worker.running()) {
        try {
            modeWatch.tick(impl);
        } catch (const std::exception&) {
            // A lock failure or a throwing logger costs this check only.
        }
        std::optional<steady_clock::time_point> readingAt;
        if (auto value = read()) {
            readingAt = steady_clock::now();
            const std::int64_t stamp = readers::monotonicNanoseconds();
            {
                MutexLock lock(impl.paceMutex);
                (impl.*pace).delivered(*readingAt);
            }
            if (callback && worker.running()) {
                callback(*value, stamp);
            }
        } else {
            impl.log(LogLevel::Warning, text.failed);
        }
        if (worker.running()) {
            after();  // not after a stop, nor after a release from the callback
        }
        if (const auto deadline = schedule.next(steady_clock::now(), readingAt);
            deadline && worker.running()) {
            worker.sleepUntil(*deadline);
        }
    }
    impl.log(LogLevel::Info, text.stopped);
}

/// Start a worker: refuse when running or when the rate is unusable,
/// otherwise store rate and callback, set the flag and spawn the thread.
template <typename Callback, typename Body>
bool startPolling(readers::Worker worker, double& rateField, Callback& callbackField, double rateHz,
                  Callback&& callback, Body body) {
    if (worker.running() || !periodFor(rateHz)) {
        return false;
    }
    worker.reap();
    rateField = rateHz;
    callbackField = std::move(callback);
    worker.launch(std::move(body));
    return true;
}

readers::Worker allData(BNO055::Impl& impl) {
    return {impl, impl.asyncRunning, impl.asyncThread};
}

readers::Worker raw(BNO055::Impl& impl) {
    return {impl, impl.rawAsyncRunning, impl.rawAsyncThread};
}

}  // namespace

bool BNO055::startAsyncReading(double rateHz, AllDataCallback callback) {
    return startAsyncReadingTimed(rateHz, readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startAsyncReadingTimed(double rateHz, TimedAllDataCallback callback) {
    Impl& impl = *impl_;
    return startPolling(allData(impl), impl.asyncRateHz, impl.asyncCallback, rateHz,
                        std::move(callback), [&self = impl] {
                            readers::Worker worker = allData(self);
                            pollLoop(
                                self, worker, self.asyncRateHz, kAllData, &Impl::allDataPace,
                                [&self] { return readout::allData(self); }, self.asyncCallback,
                                [&self] { calibration::autoSave(self); });
                        });
}

void BNO055::stopAsyncReading() {
    if (impl_->asyncRunning.load()) {
        allData(*impl_).stop();
    }
}

bool BNO055::startRawAsyncReading(double rateHz, RawDataCallback callback) {
    return startRawAsyncReadingTimed(rateHz, readers::withoutTimestamp(std::move(callback)));
}

bool BNO055::startRawAsyncReadingTimed(double rateHz, TimedRawDataCallback callback) {
    Impl& impl = *impl_;
    return startPolling(raw(impl), impl.rawAsyncRateHz, impl.rawAsyncCallback, rateHz,
                        std::move(callback), [&self = impl] {
                            readers::Worker worker = raw(self);
                            pollLoop(
                                self, worker, self.rawAsyncRateHz, kRaw, &Impl::rawPace,
                                [&self] { return readout::rawSensorData(self); },
                                self.rawAsyncCallback, [] {});
                        });
}

void BNO055::stopRawAsyncReading() {
    if (impl_->rawAsyncRunning.load()) {
        raw(*impl_).stop();
    }
}

}  // namespace navletlib

// SPDX-License-Identifier: MIT
// Timing of the background readers over an in-process SimTransport: the rate
// a polling reader achieves, the jitter of its period, and how long a stop
// of a sleeping 1 Hz reader takes. The I2cDev cases run the same readers on
// the emulated i2c-dev device, the bus bench/python_readers.py uses, so that
// the C++ and the Python callbacks are compared on one bus.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAVLET_BUILD_BENCH=ON
//   -DNAVLET_BUILD_TESTS=OFF ninja -C build-bench bench_readers && build-bench/bench/bench_readers
//
// Each case is one long iteration (a few seconds of reading); the figures are
// counters:
//   rate_hz     callbacks per second, from the first callback to the last
//   jit_med_us  median of |interval - period| between consecutive callbacks
//   jit_p99_us  99th percentile of the same
//   jit_max_us  largest of the same
//   lat_med_ms, lat_max_ms   time a stop of a sleeping 1 Hz reader takes
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using navletlib::BNO055;

/// A device on a virtual chip in NDOF, bus open, no messages on stderr.
std::unique_ptr<BNO055> makeDevice() {
    navletsim::ChipTiming timing;
    timing.boot = std::chrono::milliseconds(30);
    auto chip =
        std::make_shared<navletsim::VirtualChip>(timing, navletsim::MotionParams::turning(30));
    auto device = std::make_unique<BNO055>(std::make_unique<navletsim::SimTransport>(chip));
    device->setLogger([](navletlib::LogLevel, std::string_view) {});
    device->setMode(navletlib::OpMode::NDOF);
    return device;
}

constexpr const char* kI2cPath = "/dev/i2c-navlet-bench";

/// The same chip behind the emulated i2c-dev device, brought up by begin().
std::unique_ptr<BNO055> makeI2cDevDevice() {
    navletsim::ChipTiming timing;
    timing.boot = std::chrono::milliseconds(30);
    auto chip =
        std::make_shared<navletsim::VirtualChip>(timing, navletsim::MotionParams::turning(30));
    navletsim::fakedev::registerI2c(kI2cPath, chip, 0x28);
    auto device = std::make_unique<BNO055>(0x28, kI2cPath);
    device->setLogger([](navletlib::LogLevel, std::string_view) {});
    if (!device->begin(navletlib::OpMode::NDOF)) {
        return nullptr;
    }
    return device;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

/// The counters from the callback times of one run at `rateHz`.
void report(benchmark::State& state, const std::vector<Clock::time_point>& times, double rateHz) {
    if (times.size() < 2) {
        state.SkipWithError("too few callbacks");
        return;
    }
    const double period = 1.0 / rateHz;  // exact for the rates used here (whole microseconds)
    std::vector<double> jitterUs;
    jitterUs.reserve(times.size());
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double interval = std::chrono::duration<double>(times[i] - times[i - 1]).count();
        jitterUs.push_back(std::fabs(interval - period) * 1e6);
    }
    const double span = std::chrono::duration<double>(times.back() - times.front()).count();
    state.counters["rate_hz"] = static_cast<double>(times.size() - 1) / span;
    state.counters["jit_med_us"] = quantile(jitterUs, 0.5);
    state.counters["jit_p99_us"] = quantile(jitterUs, 0.99);
    state.counters["jit_max_us"] = *std::max_element(jitterUs.begin(), jitterUs.end());
    state.counters["samples"] = static_cast<double>(times.size());
}

constexpr auto kRunFor = std::chrono::seconds(5);

/// Runs one reader for kRunFor and reports the times of its callbacks.
/// `start` starts the reader with a recording callback, `stop` stops it.
template <typename Start, typename Stop>
void runReader(benchmark::State& state, Start start, Stop stop, bool onI2cDev = false) {
    const double rate = static_cast<double>(state.range(0));
    auto device = onI2cDev ? makeI2cDevDevice() : makeDevice();
    if (!device) {
        state.SkipWithError("begin failed on the emulated i2c-dev device");
        return;
    }
    std::vector<Clock::time_point> times;
    for (auto _ : state) {
        times.clear();
        times.reserve(static_cast<std::size_t>(rate * 10));
        start(*device, rate, [&times](const auto&) {
            if (times.size() < times.capacity()) {
                times.push_back(Clock::now());
            }
        });
        std::this_thread::sleep_for(kRunFor);
        stop(*device);
    }
    report(state, times, rate);
}

void rawReader(benchmark::State& state, bool onI2cDev) {
    runReader(
        state, [](BNO055& d, double rate, auto record) { d.startRawAsyncReading(rate, record); },
        [](BNO055& d) { d.stopRawAsyncReading(); }, onI2cDev);
}

void allDataReader(benchmark::State& state, bool onI2cDev) {
    runReader(
        state, [](BNO055& d, double rate, auto record) { d.startAsyncReading(rate, record); },
        [](BNO055& d) { d.stopAsyncReading(); }, onI2cDev);
}

void BM_RawReader(benchmark::State& state) {
    rawReader(state, false);
}
BENCHMARK(BM_RawReader)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_AllDataReader(benchmark::State& state) {
    allDataReader(state, false);
}
BENCHMARK(BM_AllDataReader)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_RawReaderI2cDev(benchmark::State& state) {
    rawReader(state, true);
}
BENCHMARK(BM_RawReaderI2cDev)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_AllDataReaderI2cDev(benchmark::State& state) {
    allDataReader(state, true);
}
BENCHMARK(BM_AllDataReaderI2cDev)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// A 1 Hz all-data reader is stopped 50 ms into its sleep, 20 times.
void BM_StopLatency1Hz(benchmark::State& state) {
    auto device = makeDevice();
    std::vector<double> latencyMs;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            std::atomic<bool> delivered{false};
            device->startAsyncReading(1.0,
                                      [&delivered](const BNO055::AllData&) { delivered = true; });
            while (!delivered) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto t0 = Clock::now();
            device->stopAsyncReading();
            latencyMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    state.counters["lat_med_ms"] = quantile(latencyMs, 0.5);
    state.counters["lat_max_ms"] = *std::max_element(latencyMs.begin(), latencyMs.end());
    state.counters["stops"] = static_cast<double>(latencyMs.size());
}
BENCHMARK(BM_StopLatency1Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: MIT
// All-outputs sample rate over the UART link at the real line rate, and over
// I2C at the real bus clock, against the wire's own limit.
//
// The virtual chip's responder paces every exchange at the modelled baud
// rate: a read of the 45-byte output window is 4 request bytes and 47
// response bytes (BB, length, 45 data), 10 bits each on the wire, so at
// 115200 baud one sample needs 510 bits = 4.427 ms (225.9 samples/s) and at
// 9600 baud 53.1 ms (18.8 samples/s). The library runs over the
// pseudo-terminal exactly as over a serial port, through the public API.
//
// Over I2C the emulated i2c-dev device paces every transfer at its bus
// clock: the read is one combined transfer (start, address, register,
// repeated start, address, 45 data bytes, stop), 9 bits per byte plus one
// each for the start, the repeated start and the stop: 435 bits, so 229.9
// samples/s at 100 kHz and 919.5 at 400 kHz.
//
// - BM_GetAllData: getAllDataNoexcept() back to back on the caller's thread.
// - BM_AsyncReader: the all-data polling reader running without a pause
//   (negative rate), counting the readings handed to its callback.
//
// `ratio_to_wire` is the sample rate divided by the wire's limit (1.0 = every
// bit time of the line is used).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAVLET_BUILD_BENCH=ON
//   ninja -C build-bench bench_line_rate && build-bench/bench/bench_line_rate
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include <benchmark/benchmark.h>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/uart_responder.hpp"

namespace {

/// A link: the UART at a baud rate, or I2C at a bus clock.
struct Link {
    bool i2c = false;
    unsigned rate = 0;
    bool operator<(const Link& o) const { return std::tie(i2c, rate) < std::tie(o.i2c, o.rate); }
};

constexpr double kUartBitsPerSample = (4 + 47) * 10.0;
constexpr double kI2cBitsPerSample = 1 + 9 + 9 + 1 + 9 + 45 * 9 + 1;

double wireLimit(Link link) {
    return link.rate / (link.i2c ? kI2cBitsPerSample : kUartBitsPerSample);
}

constexpr const char* kI2cPath = "/dev/i2c-navlet-line-rate";

navletlib::BNO055 makeDevice(Link link, const navletsim::UartResponder* responder) {
    if (link.i2c)
        return navletlib::BNO055(0x28, kI2cPath);
    return navletlib::BNO055(navletlib::BNO055::UARTConfig{
        .device = responder->slavePath(), .baud_rate = static_cast<std::int32_t>(link.rate)});
}

/// A started chip on a paced link, kept for the whole run (begin() takes
/// about 0.75 s). Members in this order: the device goes first.
struct Rig {
    explicit Rig(Link link)
        : chip(std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{},
                                                        navletsim::MotionParams::tumbling(30))),
          responder(link.i2c ? nullptr
                             : std::make_unique<navletsim::UartResponder>(
                                   chip, navletsim::UartOptions{.baud = link.rate})),
          registration(
              link.i2c ? std::make_unique<navletsim::fakedev::I2cRegistration>(kI2cPath, chip, 0x28)
                       : nullptr),
          device(makeDevice(link, responder.get())) {
        if (link.i2c)
            navletsim::fakedev::setI2cBusClock(kI2cPath, link.rate);
        device.setLogger([](navletlib::LogLevel, std::string_view) {});
        ready = device.begin(navletlib::OpMode::NDOF);
    }
    std::shared_ptr<navletsim::VirtualChip> chip;
    std::unique_ptr<navletsim::UartResponder> responder;
    std::unique_ptr<navletsim::fakedev::I2cRegistration> registration;
    navletlib::BNO055 device;
    bool ready = false;
};

Rig& rig(Link link) {
    // One link at a time: an I2C rig must not outlive the path's registration.
    static std::map<Link, std::unique_ptr<Rig>> rigs;
    auto& slot = rigs[link];
    if (!slot) {
        rigs.clear();
        rigs[link] = std::make_unique<Rig>(link);
    }
    return *rigs[link];
}

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, Link link, double samples, Clock::duration elapsed) {
    const double rate = samples / std::chrono::duration<double>(elapsed).count();
    state.counters["samples_per_s"] = rate;
    state.counters["wire_limit_per_s"] = wireLimit(link);
    state.counters["ratio_to_wire"] = rate / wireLimit(link);
}

void BM_GetAllData(benchmark::State& state, Link baud) {
    Rig& r = rig(baud);
    if (!r.ready) {
        state.SkipWithError("begin failed");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        auto data = r.device.getAllDataNoexcept();
        if (!data) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    report(state, baud, static_cast<double>(state.iterations()), Clock::now() - start);
}

/// Each iteration waits for `batch` more readings from the running reader.
void BM_AsyncReader(benchmark::State& state, Link baud, int batch) {
    Rig& r = rig(baud);
    if (!r.ready) {
        state.SkipWithError("begin failed");
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    long readings = 0;
    r.device.startAsyncReading(-1.0, [&](const navletlib::BNO055::AllData&) {
        {
            std::lock_guard lock(m);
            ++readings;
        }
        cv.notify_one();
    });
    // The reader's first reading starts the clock.
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return readings > 0; });
    }
    long counted = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        std::unique_lock lock(m);
        const long until = readings + batch;
        cv.wait(lock, [&] { return readings >= until; });
        counted += batch;
    }
    const auto elapsed = Clock::now() - start;
    r.device.stopAsyncReading();
    report(state, baud, static_cast<double>(counted), elapsed);
}

BENCHMARK_CAPTURE(BM_GetAllData, uart_115200, Link{false, 115200})->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_AsyncReader, uart_115200, Link{false, 115200}, 50)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_GetAllData, uart_9600, Link{false, 9600})->UseRealTime()->Iterations(60);
BENCHMARK_CAPTURE(BM_AsyncReader, uart_9600, Link{false, 9600}, 10)->UseRealTime()->Iterations(6);
BENCHMARK_CAPTURE(BM_GetAllData, i2c_400k, Link{true, 400000})->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_AsyncReader, i2c_400k, Link{true, 400000}, 200)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_GetAllData, i2c_100k, Link{true, 100000})->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_AsyncReader, i2c_100k, Link{true, 100000}, 50)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

// All-outputs sample rate over the UART link at the real line rate, against
// the wire's own limit.
//
// The virtual chip's responder paces every exchange at the modelled baud
// rate: a read of the 45-byte output window is 4 request bytes and 47
// response bytes (BB, length, 45 data), 10 bits each on the wire, so at
// 115200 baud one sample needs 510 bits = 4.427 ms (225.9 samples/s) and at
// 9600 baud 53.1 ms (18.8 samples/s). The library runs over the
// pseudo-terminal exactly as over a serial port, through the public API.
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

#include <benchmark/benchmark.h>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace {

constexpr double kBitsPerSample = (4 + 47) * 10.0;

double wireLimit(unsigned baud) { return baud / kBitsPerSample; }

/// A started chip on a paced link, kept for the whole run (begin() takes
/// about 0.75 s). Members in this order: the device goes first.
struct Rig {
    explicit Rig(unsigned baud)
        : chip(std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{},
                                                        navletsim::MotionParams::tumbling(30))),
          responder(chip, navletsim::UartOptions{.baud = baud}),
          device(navletlib::BNO055::UARTConfig{.device = responder.slavePath(),
                                               .baud_rate = static_cast<std::int32_t>(baud)}) {
        device.setLogger([](navletlib::LogLevel, std::string_view) {});
        ready = device.begin(navletlib::OpMode::NDOF);
    }
    std::shared_ptr<navletsim::VirtualChip> chip;
    navletsim::UartResponder responder;
    navletlib::BNO055 device;
    bool ready = false;
};

Rig& rig(unsigned baud) {
    static std::map<unsigned, std::unique_ptr<Rig>> rigs;
    auto& slot = rigs[baud];
    if (!slot) slot = std::make_unique<Rig>(baud);
    return *slot;
}

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, unsigned baud, double samples, Clock::duration elapsed) {
    const double rate = samples / std::chrono::duration<double>(elapsed).count();
    state.counters["samples_per_s"] = rate;
    state.counters["wire_limit_per_s"] = wireLimit(baud);
    state.counters["ratio_to_wire"] = rate / wireLimit(baud);
}

void BM_GetAllData(benchmark::State& state, unsigned baud) {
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
void BM_AsyncReader(benchmark::State& state, unsigned baud, int batch) {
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

BENCHMARK_CAPTURE(BM_GetAllData, uart_115200, 115200u)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_AsyncReader, uart_115200, 115200u, 50)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_GetAllData, uart_9600, 9600u)->UseRealTime()->Iterations(60);
BENCHMARK_CAPTURE(BM_AsyncReader, uart_9600, 9600u, 10)->UseRealTime()->Iterations(6);

} // namespace

BENCHMARK_MAIN();

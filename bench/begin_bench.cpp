// SPDX-License-Identifier: MIT
// How long begin() takes to give up where no chip answers, on each bus with
// default settings, beside a successful begin() for scale.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAVLET_BUILD_BENCH=ON
//   ninja -C build-bench bench_begin && build-bench/bench/bench_begin
//
// Each iteration is one begin() on a new device; the time column is wall time.
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"

namespace {

using navletlib::BNO055;
using navletlib::OpMode;

enum Bus { kTransport, kI2c, kUart };

/// One begin() per iteration; `answering` chooses a chip that is there or a
/// bus where nothing answers (a silent chip, an empty I2C address, a serial
/// port with nothing on it).
void beginOn(benchmark::State& state, Bus bus, bool answering) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    chip->setSilent(!answering && bus != kI2c);
    std::unique_ptr<navletsim::fakedev::I2cRegistration> i2c;
    std::unique_ptr<navletsim::UartResponder> uart;
    if (bus == kI2c) {
        i2c = std::make_unique<navletsim::fakedev::I2cRegistration>("/dev/i2c-navlet-bench", chip,
                                                                    0x28);
    } else if (bus == kUart) {
        uart = std::make_unique<navletsim::UartResponder>(chip);
    }
    bool last = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BNO055 device = [&] {
            if (bus == kI2c)
                return BNO055(answering ? 0x28 : 0x29, "/dev/i2c-navlet-bench");
            if (bus == kUart) {
                BNO055::UARTConfig config;
                config.device = uart->slavePath();
                return BNO055(config);
            }
            return BNO055(std::make_unique<navletsim::SimTransport>(chip));
        }();
        device.setLogger([](navletlib::LogLevel, std::string_view) {});
        last = device.begin(OpMode::NDOF);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (last != answering) {
        state.SkipWithError(answering ? "begin failed on a chip that answers"
                                      : "begin found a chip that is not there");
    }
}

}  // namespace

BENCHMARK_CAPTURE(beginOn, failed_transport, kTransport, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beginOn, failed_i2c, kI2c, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beginOn, failed_uart, kUart, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beginOn, ok_transport, kTransport, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beginOn, ok_i2c, kI2c, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(beginOn, ok_uart, kUart, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

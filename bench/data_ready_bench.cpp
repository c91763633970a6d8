// SPDX-License-Identifier: MIT
// Every sample exactly once: the interrupt-driven reader on the chip's
// data-ready signal against a 100 Hz polling reader, on the same virtual
// chip in NDOF (100 Hz fusion data) over the emulated i2c-dev device, with
// the INT pin wired to a line of the emulated /dev/gpiochip0.
//
//   ninja -C build-bench bench_data_ready && build-bench/bench/bench_data_ready
//
// The chip stamps each sample's number into the accelerometer's X value, so
// every reading tells which sample it came from. Each case is one 10-s run;
// the counters:
//   readings    callbacks in the run
//   samples     samples the chip produced from the first reading to the last
//   duplicates  readings of the sample the previous reading had already given
//   missed      samples between the first and the last reading never given
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"

namespace {

using navletlib::BNO055;
namespace fakedev = navletsim::fakedev;

constexpr std::chrono::seconds kRun{10};
constexpr const char* kGpioChip = "/dev/gpiochip0";
constexpr unsigned kIntLine = 4;

/// The sample a reading came from (the chip's stamp, 0.01 m/s² per count).
std::uint16_t sampleOf(const BNO055::RawSensorData& r) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(r.accel.x * 100.0F)));
}

/// The sample numbers the callback saw, in order.
class Samples {
public:
    void add(const BNO055::RawSensorData& r) {
        const std::lock_guard lock(m_);
        ids_.push_back(sampleOf(r));
    }
    void report(benchmark::State& state) const {
        const std::lock_guard lock(m_);
        std::int64_t duplicates = 0;
        std::int64_t missed = 0;
        std::int64_t span = ids_.empty() ? 0 : 1;
        for (std::size_t i = 1; i < ids_.size(); ++i) {
            const auto step = static_cast<std::uint16_t>(ids_[i] - ids_[i - 1]);
            duplicates += step == 0;
            missed += step > 1 ? step - 1 : 0;
            span += step;
        }
        state.counters["readings"] = static_cast<double>(ids_.size());
        state.counters["samples"] = static_cast<double>(span);
        state.counters["duplicates"] = static_cast<double>(duplicates);
        state.counters["missed"] = static_cast<double>(missed);
    }

private:
    mutable std::mutex m_;
    std::vector<std::uint16_t> ids_;
};

/// A device in NDOF on a virtual chip behind the emulated i2c-dev device,
/// its INT pin wired to line 4 of the emulated GPIO chip.
struct Setup {
    std::shared_ptr<navletsim::VirtualChip> chip = [] {
        navletsim::ChipTiming timing;
        timing.boot = std::chrono::milliseconds(30);
        return std::make_shared<navletsim::VirtualChip>(timing,
                                                        navletsim::MotionParams::turning(30));
    }();
    fakedev::I2cRegistration i2c{"/dev/i2c-navlet-bench-drdy", chip, 0x28};
    fakedev::GpioChipRegistration gpio{kGpioChip, "pinctrl-bcm2711",
                                       fakedev::numberedLines("GPIO", 54)};
    fakedev::IntWire wire{chip, kGpioChip, kIntLine};
    BNO055 device{0x28, i2c.path()};

    bool begin() {
        device.setLogger([](navletlib::LogLevel, std::string_view) {});
        if (!device.begin(navletlib::OpMode::NDOF)) {
            return false;
        }
        chip->setSampleStamp(navletsim::chipreg::ACC_DATA);
        return true;
    }
};

void BM_DataReadyInterrupt(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        if (!s.begin()) {
            state.SkipWithError("begin failed");
            return;
        }
        s.device.setDataReadyInterrupts(navletlib::DATA_READY_ACCEL);
        Samples samples;
        s.device.startInterruptDrivenReading(
            kGpioChip, kIntLine, [&](const BNO055::RawSensorData& r) { samples.add(r); });
        std::this_thread::sleep_for(kRun);
        s.device.stopInterruptDrivenReading();
        samples.report(state);
    }
}
BENCHMARK(BM_DataReadyInterrupt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Polling100Hz(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        if (!s.begin()) {
            state.SkipWithError("begin failed");
            return;
        }
        Samples samples;
        s.device.startRawAsyncReading(100.0,
                                      [&](const BNO055::RawSensorData& r) { samples.add(r); });
        std::this_thread::sleep_for(kRun);
        s.device.stopRawAsyncReading();
        samples.report(state);
    }
}
BENCHMARK(BM_Polling100Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

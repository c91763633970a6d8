// SPDX-License-Identifier: MIT
// Cost of one all-outputs read through the device, against the bare bus call
// plus a hand-written decode of the same 45 bytes, and heap allocations per
// read (counted by replacing the global allocation functions).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAVLET_BUILD_BENCH=ON
//   ninja -C build-bench bench_readout && build-bench/bench/bench_readout
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <benchmark/benchmark.h>

#include "core/reading_checks.hpp"
#include "navletlib/bno055.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

/// A bus that answers every read from a fixed register image, in process.
class ImageTransport final : public navletlib::Transport {
public:
    ImageTransport() {
        for (std::size_t i = 0; i < sizeof regs_; ++i) {
            regs_[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        // The outputs of a chip lying still, upright (the readings pass
        // their checks).
        std::memcpy(regs_ + 0x08, kStillWindow, sizeof kStillWindow);
    }
    /// ACC_DATA .. TEMP of a chip lying flat and still in NDOF.
    static constexpr std::uint8_t kStillWindow[45] = {
        0,    0,    0,    0,    0xD5, 0x03,        // accelerometer (0, 0, 9.81)
        0x60, 0,    0x60, 0x01, 0x80, 0xFD,        // magnetometer
        0,    0,    0,    0,    0,    0,           // gyroscope
        0,    0,    0,    0,    0,    0,           // Euler angles
        0,    0x40, 0,    0,    0,    0,    0, 0,  // quaternion (1, 0, 0, 0)
        0,    0,    0,    0,    0,    0,           // linear acceleration
        0,    0,    0,    0,    0xD5, 0x03,        // gravity
        25};
    bool open() override { return true; }
    void close() override {}
    bool write8(std::uint8_t reg, std::uint8_t value) override {
        regs_[reg] = value;
        return true;
    }
    bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) override {
        std::memcpy(regs_ + reg, data, len);
        return true;
    }
    bool read8(std::uint8_t reg, std::uint8_t& value) override {
        value = regs_[reg];
        return true;
    }
    bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) override {
        std::memcpy(data, regs_ + reg, len);
        ++reads_;
        return true;
    }
    std::uint64_t reads() const { return reads_; }

private:
    std::uint64_t reads_ = 0;
    std::uint8_t regs_[256 + 64]{};
};

constexpr std::uint8_t kWindowStart = 0x08;
constexpr std::size_t kWindowLen = 45;

float s16(const std::uint8_t* p) {
    return static_cast<float>(
        static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
}

navletlib::Vector3 vec(const std::uint8_t* p, float k) {
    return {s16(p) * k, s16(p + 2) * k, s16(p + 4) * k};
}

/// The decode an application would write by hand for the 45-byte window.
navletlib::BNO055::AllData handDecode(const std::uint8_t* w) {
    constexpr float accel = 0.01f, mag = 0.0625f, angle = 0.00109083077f, quat = 1.0f / 16384.0f;
    navletlib::BNO055::AllData d;
    d.accel = vec(w, accel);
    d.mag = vec(w + 6, mag);
    d.gyro = vec(w + 12, angle);
    d.euler = {s16(w + 20) * angle, s16(w + 22) * angle, s16(w + 18) * angle};
    d.quat = {s16(w + 24) * quat, s16(w + 26) * quat, s16(w + 28) * quat, s16(w + 30) * quat};
    d.linear_accel = vec(w + 32, accel);
    d.gravity = vec(w + 38, accel);
    d.temp = static_cast<std::int8_t>(w[44]);
    return d;
}

void BM_BareReadLenAndDecode(benchmark::State& state) {
    ImageTransport bus;
    bus.open();
    navletlib::Transport& t = bus;  // called through the interface, as the device does
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        std::uint8_t window[kWindowLen] = {};
        const bool ok = t.readLen(kWindowStart, window, kWindowLen);
        auto data = handDecode(window);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(data);
    }
    state.counters["allocs_per_read"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BareReadLenAndDecode);

void BM_GetAllDataNoexcept(benchmark::State& state) {
    navletlib::BNO055 device(std::make_unique<ImageTransport>());
    (void)device.getAllDataNoexcept();  // opens the bus outside the timed loop
    const std::uint64_t before = g_allocations.load();
    bool allOk = true;
    for (auto _ : state) {
        auto data = device.getAllDataNoexcept();
        allOk = allOk && data.has_value();
        benchmark::DoNotOptimize(data);
    }
    state.counters["allocs_per_read"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
    if (!allOk) {
        state.SkipWithError("a read failed");
    }
}
BENCHMARK(BM_GetAllDataNoexcept);

/// The checks of one all-outputs reading alone, in a fusion mode (every
/// check runs): the cost they add to each reading.
void BM_ReadingChecks(benchmark::State& state) {
    const navletlib::checks::Limits limits =
        navletlib::checks::limitsFor(navletlib::OpMode::NDOF, 1, 0);
    // Tilted and turned, so that no term of the checks is zero.
    std::uint8_t window[kWindowLen];
    std::memcpy(window, ImageTransport::kStillWindow, kWindowLen);
    const std::int16_t values[] = {// accelerometer, magnetometer, gyroscope
                                   -367, -480, 827, 96, 352, -640, 12, -3, 40,
                                   // Euler: heading 123°, roll 20°, pitch -40°
                                   1968, 320, -640,
                                   // quaternion
                                   8090, -284, 6125, -12860,
                                   // linear acceleration
                                   -32, 113, 121,
                                   // gravity
                                   -335, -592, 706};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto v = static_cast<std::uint16_t>(values[i]);
        window[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        window[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    const std::uint64_t before = g_allocations.load();
    navletlib::checks::Verdict verdict{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(window);
        verdict = navletlib::checks::allData(window, limits);
        benchmark::DoNotOptimize(verdict);
    }
    state.counters["allocs_per_read"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
    state.counters["refused"] = verdict == navletlib::checks::Verdict::None ? 0 : 1;
}
BENCHMARK(BM_ReadingChecks);

/// The read-twice mode against one read: what it costs in transactions and
/// bytes on the bus (bus_bytes_per_read; on I2C at 400 kHz a 45-byte read
/// takes about 1.1 ms, on the UART at 115200 Bd about 4.4 ms).
void BM_GetAllDataReadTwice(benchmark::State& state) {
    auto image = std::make_unique<ImageTransport>();
    ImageTransport* bus = image.get();
    navletlib::BNO055 device(std::move(image));
    device.setReadTwice(state.range(0) != 0);
    (void)device.getAllDataNoexcept();
    const std::uint64_t reads = bus->reads();
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        auto data = device.getAllDataNoexcept();
        benchmark::DoNotOptimize(data);
    }
    state.counters["bus_bytes_per_read"] =
        benchmark::Counter(static_cast<double>((bus->reads() - reads) * kWindowLen) /
                           static_cast<double>(state.iterations()));
    state.counters["allocs_per_read"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GetAllDataReadTwice)->Arg(0)->Arg(1);

}  // namespace

// Every allocation of the process goes through here and is counted.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();

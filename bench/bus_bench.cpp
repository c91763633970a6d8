// SPDX-License-Identifier: MIT
// Cost of one register transaction on each bus.
//
// - A 45-byte read over the UART pseudo-terminal through the library,
//   against a hand-written write/poll/read exchange of the same frames on the
//   same terminal (the ratio shows what the library adds on top of the line).
// - The same read over the emulated I2C device and over an in-process
//   Transport.
// The CPU column is the calling thread's own time: the library's cost per
// transaction, without the virtual chip's responder thread.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAVLET_BUILD_BENCH=ON
//   ninja -C build-bench bench_bus && build-bench/bench/bench_bus
//
// System calls per transaction: `bench_bus --transactions N uart|i2c|transport`
// runs exactly N reads on the calling thread and nothing else; count them
// with strace (without -f, so the virtual chip's responder thread is left out):
//   strace -c build-bench/bench/bench_bus --transactions 10000 uart
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/impl.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"

namespace {

using navletlib::BNO055;
using navletlib::ImplAccess;

constexpr std::uint8_t kStart = 0x08;
constexpr std::uint8_t kLen = 45;

void readWindow(benchmark::State& state, BNO055& device) {
    auto& impl = ImplAccess::of(device);
    std::array<std::uint8_t, kLen> window{};
    if (!impl.open_i2c()) {
        state.SkipWithError("bus did not open");
        return;
    }
    for (auto _ : state) {
        if (!impl.readLen(kStart, window.data(), kLen)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(window);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UartLibrary(benchmark::State& state) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    navletsim::UartResponder responder(chip);
    BNO055::UARTConfig config;
    config.device = responder.slavePath();
    BNO055 device(config);
    readWindow(state, device);
}
BENCHMARK(BM_UartLibrary)->UseRealTime();

/// The floor: the same frames exchanged by hand, no flush, no retry logic.
void BM_UartHandWritten(benchmark::State& state) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    navletsim::UartResponder responder(chip);
    const int fd = ::open(responder.slavePath().c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 1;
    ::tcsetattr(fd, TCSANOW, &tio);
    const std::uint8_t request[4] = {0xAA, 0x01, kStart, kLen};
    std::array<std::uint8_t, 2 + kLen> response{};
    for (auto _ : state) {
        if (::write(fd, request, sizeof request) != 4) {
            state.SkipWithError("write failed");
            break;
        }
        std::size_t have = 0;
        while (have < response.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                break;
            }
            const ssize_t got = ::read(fd, response.data() + have, response.size() - have);
            if (got <= 0) {
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        if (have != response.size() || response[0] != 0xBB) {
            state.SkipWithError("bad answer");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UartHandWritten)->UseRealTime();

void BM_I2cLibrary(benchmark::State& state) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    const std::string path = "/dev/i2c-navlet-bench";
    navletsim::fakedev::I2cRegistration registration(path, chip, 0x28);
    BNO055 device(0x28, path);
    readWindow(state, device);
}
BENCHMARK(BM_I2cLibrary);

void BM_TransportLibrary(benchmark::State& state) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    BNO055 device(std::make_unique<navletsim::SimTransport>(chip));
    readWindow(state, device);
}
BENCHMARK(BM_TransportLibrary);

/// Exactly `n` reads on one bus, for counting system calls from outside.
int runTransactions(long n, const std::string& bus) {
    auto chip = std::make_shared<navletsim::VirtualChip>();
    std::unique_ptr<navletsim::UartResponder> responder;
    std::unique_ptr<navletsim::fakedev::I2cRegistration> registration;
    std::unique_ptr<BNO055> device;
    if (bus == "uart") {
        responder = std::make_unique<navletsim::UartResponder>(chip);
        BNO055::UARTConfig config;
        config.device = responder->slavePath();
        device = std::make_unique<BNO055>(config);
    } else if (bus == "i2c") {
        registration = std::make_unique<navletsim::fakedev::I2cRegistration>(
            "/dev/i2c-navlet-bench", chip, 0x28);
        device = std::make_unique<BNO055>(0x28, "/dev/i2c-navlet-bench");
    } else {
        device = std::make_unique<BNO055>(std::make_unique<navletsim::SimTransport>(chip));
    }
    auto& impl = ImplAccess::of(*device);
    std::array<std::uint8_t, kLen> window{};
    if (!impl.open_i2c()) {
        return 1;
    }
    for (long i = 0; i < n; ++i) {
        if (!impl.readLen(kStart, window.data(), kLen)) {
            std::fprintf(stderr, "read %ld failed\n", i);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--transactions") == 0) {
        return runTransactions(std::atol(argv[2]), argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

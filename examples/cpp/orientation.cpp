// SPDX-License-Identifier: MIT
// orientation: print the orientation of a BNO055 ten times a second.
//
//   orientation [--i2c DEV [--address 0x29] | --uart DEV] [SAMPLES]
//
// The chip is at address 0x28 on /dev/i2c-1 unless told otherwise; SAMPLES
// defaults to 20. Exits with 1 when no chip can be brought up, 2 on bad
// arguments. Against an installed navlet:
//
//   c++ -std=c++20 orientation.cpp $(pkg-config --cflags --libs navletlib)
//
// No chip at hand? `navlet sim` starts a virtual one and prints a serial port
// to pass with --uart.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <navletlib/bno055.hpp>

namespace {

int usage(const char* argv0) {
    std::fprintf(stderr, "usage: %s [--i2c DEV [--address 0x29] | --uart DEV] [SAMPLES]\n", argv0);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string i2c = "/dev/i2c-1";
    std::string uart;
    unsigned long address = 0x28;
    long samples = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--i2c" || arg == "--uart" || arg == "--address") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--i2c")
                i2c = value;
            else if (arg == "--uart")
                uart = value;
            else
                address = std::strtoul(value, nullptr, 0);
        } else {
            char* end = nullptr;
            samples = std::strtol(argv[i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || samples < 1)
                return usage(argv[0]);
        }
    }
    if (address != 0x28 && address != 0x29)
        return usage(argv[0]);

    // The bus is opened by begin(), not by the constructor.
    navletlib::BNO055 imu = uart.empty()
                                ? navletlib::BNO055(static_cast<std::uint8_t>(address), i2c)
                                : navletlib::BNO055(navletlib::BNO055::UARTConfig{.device = uart});
    // Detects, resets and configures the chip (about 0.75 s); the reason for a
    // failure is in the library's messages on standard error.
    if (!imu.begin(navletlib::OpMode::NDOF)) {
        std::fprintf(stderr, "orientation: no BNO055 on %s\n",
                     uart.empty() ? i2c.c_str() : uart.c_str());
        return 1;
    }

    for (long i = 0; i < samples; ++i) {
        // The Noexcept form returns an empty optional when the read fails.
        if (const auto q = imu.getQuaternionNoexcept()) {
            const navletlib::Vector3 e = navletlib::toEulerDegrees(*q);
            std::printf("roll %7.2f  pitch %7.2f  yaw %7.2f\n", e.x, e.y, e.z);
        } else {
            std::printf("(no reading)\n");
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const navletlib::Diagnostics d = imu.getDiagnostics();
    if (d.read_failures != 0 || d.write_failures != 0) {
        std::fprintf(stderr, "orientation: %u read and %u write failures, %u reconnections\n",
                     d.read_failures, d.write_failures, d.reconnect_attempts);
    }
    return 0;
}

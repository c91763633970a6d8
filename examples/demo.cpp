// SPDX-License-Identifier: MIT
// navlet demo: bring a BNO055 up and print live orientation, calibration
// levels and the link's failure counters for a few seconds.
//
//   demo                                  a virtual chip behind a pseudo-terminal (UART protocol)
//   demo --i2c /dev/i2c-1 [--address 0x29]  a real chip on an I2C bus (default address 0x28)
//   demo --uart /dev/ttyUSB0              a real chip on a serial port
//   ... [--seconds N]                     run time, 5 s by default (--help: all options)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"
#include "numbers.hpp"

namespace {

struct Options {
    std::string i2c;
    std::uint8_t address = 0x28;
    std::string uart;
    double seconds = 5.0;
};

/// The command line, checked as strictly as navlet's: a bad value is one
/// line naming the option and exit 2; --help exits 0.
std::optional<Options> parse(int argc, char** argv, int& exitCode) {
    Options o;
    CLI::App app{
        "Bring a BNO055 up and print live orientation, calibration levels and the link's failure\n"
        "counters. Without --i2c or --uart a virtual chip is started and reached over the UART\n"
        "protocol on a pseudo-terminal.",
        "demo"};
    auto* i2c =
        app.add_option("--i2c", o.i2c, "I2C character device, e.g. /dev/i2c-1")->type_name("DEV");
    navlet::cli::addI2cAddressOption(app, o.address)->needs(i2c);
    app.add_option("--uart", o.uart, "serial port, e.g. /dev/ttyUSB0")
        ->type_name("DEV")
        ->excludes(i2c);
    navlet::cli::addReal(app, "--seconds", o.seconds, navlet::cli::kShortestSeconds,
                         navlet::cli::kLongestSeconds, "run time")
        ->type_name("S")
        ->default_str("5");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "demo: %s (see demo --help)\n", e.what());
        exitCode = 2;
        return std::nullopt;
    }
    return o;
}

constexpr float kDegreesPerRadian = 57.2957795f;

/// Why a bus device cannot serve, in the system's words ("No such file or
/// directory", "Permission denied", "Inappropriate ioctl for device" for a
/// serial port that is no terminal); empty when it opens. The library logs
/// the reason too, among its messages; this gives it as the demo's one line.
std::string busProblem(const std::string& path, bool serial) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string why;
    if (serial && ::isatty(fd) == 0) {
        why = std::string("not a serial port (") + std::strerror(errno) + ")";
    }
    ::close(fd);
    return why;
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const auto parsed = parse(argc, argv, exitCode);
    if (!parsed) {
        return exitCode;
    }
    const Options& options = *parsed;

    // The virtual chip lives as long as the demo; it slowly tumbles and its
    // calibration levels rise by one every second.
    std::shared_ptr<navletsim::VirtualChip> chip;
    std::unique_ptr<navletsim::UartResponder> responder;
    std::optional<navletlib::BNO055> device;
    if (!options.i2c.empty()) {
        std::printf("BNO055 on %s, address 0x%02X\n", options.i2c.c_str(), options.address);
        device.emplace(options.address, options.i2c);
    } else {
        navletlib::BNO055::UARTConfig config;
        if (!options.uart.empty()) {
            config.device = options.uart;
            std::printf("BNO055 on serial port %s\n", config.device.c_str());
        } else {
            chip = std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{},
                                                            navletsim::MotionParams::tumbling(30));
            navletsim::UartOptions line;
            line.baud = 115200;
            responder = std::make_unique<navletsim::UartResponder>(chip, line);
            config.device = responder->slavePath();
            std::printf("virtual BNO055 on pseudo-terminal %s (UART protocol, 115200 baud)\n",
                        config.device.c_str());
        }
        device.emplace(config);
    }

    const std::string& path = options.i2c.empty() ? options.uart : options.i2c;
    if (!path.empty()) {
        if (const std::string why = busProblem(path, options.i2c.empty()); !why.empty()) {
            std::fprintf(stderr, "demo: cannot open %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
    }
    std::printf("initialising (about 0.75 s)...\n");
    std::fflush(stdout);
    if (!device->begin(navletlib::OpMode::NDOF)) {
        std::fprintf(stderr,
                     "demo: no BNO055 answered on %s (the library's messages above say more)\n",
                     path.empty() ? "the virtual chip" : path.c_str());
        return 1;
    }
    if (chip) {
        chip->setCalibrationRamp(std::chrono::seconds(1));
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(options.seconds);
    auto next = start;
    std::printf("%6s  %8s %8s %8s  %-23s %5s  %s\n", "t [s]", "roll", "pitch", "heading",
                "calibration", "temp", "reads failed / writes failed / reconnects");
    while (Clock::now() < end) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        const auto all = device->getAllDataNoexcept();
        std::string calibration = "unavailable";
        try {
            const auto c = device->getCalibrationStatus();
            char buf[64];
            std::snprintf(buf, sizeof buf, "sys %u gyr %u acc %u mag %u", c.sys, c.gyro, c.accel,
                          c.mag);
            calibration = buf;
        } catch (const navletlib::IMUError&) {
        }
        const auto d = device->getDiagnostics();
        if (all) {
            std::printf("%6.2f  %8.2f %8.2f %8.2f  %-23s %3d C  %u / %u / %u\n", t,
                        all->euler.x * kDegreesPerRadian, all->euler.y * kDegreesPerRadian,
                        all->euler.z * kDegreesPerRadian, calibration.c_str(), all->temp,
                        d.read_failures, d.write_failures, d.reconnect_attempts);
        } else {
            std::printf("%6.2f  (frame dropped)  %-23s  %u / %u / %u\n", t, calibration.c_str(),
                        d.read_failures, d.write_failures, d.reconnect_attempts);
        }
        std::fflush(stdout);
        next += std::chrono::milliseconds(200);
        std::this_thread::sleep_until(next);
    }
    return 0;
}

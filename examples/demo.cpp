// navlet demo: bring a BNO055 up and print live orientation, calibration
// levels and the link's failure counters for a few seconds.
//
//   demo                                  a virtual chip behind a pseudo-terminal (UART protocol)
//   demo --i2c /dev/i2c-1 [--address 0x29]  a real chip on an I2C bus (default address 0x28)
//   demo --uart /dev/ttyUSB0              a real chip on a serial port
//   ... [--seconds N]                     run time, 5 s by default
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace {

struct Options {
    std::string i2c;
    std::uint8_t address = 0x28;
    std::string uart;
    double seconds = 5.0;
};

[[noreturn]] void usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s [--i2c DEVICE [--address ADDR] | --uart DEVICE] [--seconds N]\n"
                 "without --i2c or --uart a virtual chip is started and reached over the\n"
                 "UART protocol on a pseudo-terminal\n",
                 argv0);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(argv[0]);
            }
            return argv[++i];
        };
        if (arg == "--i2c") {
            o.i2c = value();
        } else if (arg == "--address") {
            o.address = static_cast<std::uint8_t>(std::stoul(value(), nullptr, 0));
        } else if (arg == "--uart") {
            o.uart = value();
        } else if (arg == "--seconds") {
            o.seconds = std::stod(value());
        } else {
            usage(argv[0]);
        }
    }
    if (!o.i2c.empty() && !o.uart.empty()) {
        usage(argv[0]);
    }
    return o;
}

constexpr float kDegreesPerRadian = 57.2957795f;

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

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

    std::printf("initialising (about 0.75 s)...\n");
    if (!device->begin(navletlib::OpMode::NDOF)) {
        std::fprintf(stderr, "begin failed: the bus did not open or no BNO055 answered\n");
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

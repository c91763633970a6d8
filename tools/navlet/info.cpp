// navlet info: detect the chip and show its state.
#include <cstdio>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "standard_output.hpp"

namespace navlet::cli {

// Opens the link and prints the chip, then its mode, calibration and temperature, a line each, and
// last the diagnostics counters. A link that does not open ends the command with that step's own
// code before anything is printed. The three reads fail independently: one that fails prints
// "unreadable" and is counted, the others still run, and the count decides the exit code.
int runInfo(const BusOptions& bus) {
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk) return rc;
    auto& device = link.device();

    std::printf("%-12s BNO055 on %s\n", "chip", link.describe().c_str());
    int failed = 0;
    try {
        const auto mode = device.getMode();
        std::printf("%-12s %.*s\n", "mode", static_cast<int>(modeName(mode).size()), modeName(mode).data());
    } catch (const navletlib::IMUError& e) {
        std::printf("%-12s unreadable (%s)\n", "mode", e.what());
        ++failed;
    }
    try {
        const auto c = device.getCalibrationStatus();
        std::printf("%-12s sys %u/3  gyro %u/3  accel %u/3  mag %u/3%s\n", "calibration", c.sys, c.gyro, c.accel,
                    c.mag, c.isFullyCalibrated() ? "  (fully calibrated)" : "");
    } catch (const navletlib::IMUError& e) {
        std::printf("%-12s unreadable (%s)\n", "calibration", e.what());
        ++failed;
    }
    // Failure comes back here as an empty result, not an exception, so no try block is needed.
    if (const auto t = device.getTemperatureNoexcept()) {
        std::printf("%-12s %d C\n", "temperature", *t);
    } else {
        std::printf("%-12s unreadable\n", "temperature");
        ++failed;
    }
    const auto d = device.getDiagnostics();
    std::printf("%-12s %u read failures, %u write failures, %u reconnections, %u unexpected resets\n",
                "diagnostics", d.read_failures, d.write_failures, d.reconnect_attempts, d.unexpected_resets);
    // Printed text may still sit in stdio's buffer, so a failed write may only show here.
    if (!flushStdout()) return kExitFailed;
    if (failed > 0) {
        complain(std::to_string(failed) + " of 3 reads failed on " + link.describe() + link.problemSuffix());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace navlet::cli

// SPDX-License-Identifier: MIT
// navlet info: detect the chip and show its state.
#include <cstdio>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "health_report.hpp"
#include "link_report.hpp"
#include "sensor_options.hpp"
#include "standard_output.hpp"

namespace navlet::cli {

namespace {

/// `text` as a JSON string, quotes included.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character below; as an unsigned value it goes through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        // JSON gives these two a meaning inside a string, so each gets a backslash in front; other
        // printable characters are copied as they are.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned{c});
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

/// Flush what was printed (a failed write ends the program with an error);
/// complain about the failed reads, if any.
int finish(const Connection& link, int failed, int reads) {
    // The flush comes first: when the output itself could not be written, that exit code takes
    // precedence over the one for failed reads.
    if (const auto e = flushStdout())
        return outputExit(e);
    if (failed > 0) {
        complain(std::to_string(failed) + " of " + std::to_string(reads) + " reads failed on " +
                 link.describe() + link.problemSuffix());
        return kExitFailed;
    }
    return kExitOk;
}

/// Everything of the text form as one JSON object on one line.
int printInfoJson(Connection& link, bool selfTest) {
    auto& device = link.device();
    int failed = 0;
    // Stays null when the read below throws, so the key is in the object either way and only the
    // failure count grows.
    std::string mode = "null";
    try {
        mode = jsonString(modeName(device.getMode()));
    } catch (const navletlib::IMUError&) {
        ++failed;
    }
    std::string calibration = "null";
    try {
        const auto c = device.getCalibrationStatus();
        calibration =
            "{\"sys\": " + std::to_string(c.sys) + ", \"gyro\": " + std::to_string(c.gyro) +
            ", \"accel\": " + std::to_string(c.accel) + ", \"mag\": " + std::to_string(c.mag) + "}";
    } catch (const navletlib::IMUError&) {
        ++failed;
    }
    // A failure shows here as an empty optional instead of an exception, so it is counted without
    // a try block.
    const auto t = device.getTemperatureNoexcept();
    failed += t ? 0 : 1;
    const HealthReport health = readHealth(device, selfTest);
    failed += health.failed();
    const auto d = device.getDiagnostics();
    // The health and link texts go in as bare members of the outer object; the other texts are
    // already complete JSON values. The temporary strings behind the c_str() pointers live until
    // printf returns.
    std::printf(
        "{\"chip\": %s, \"mode\": %s, \"calibration\": %s, \"temperature_c\": %s, %s, %s, "
        "\"diagnostics\": {\"read_failures\": %u, \"write_failures\": %u, \"reconnections\": %u, "
        "\"unexpected_resets\": %u}}\n",
        jsonString("BNO055 on " + link.describe()).c_str(), mode.c_str(), calibration.c_str(),
        t ? std::to_string(*t).c_str() : "null", healthJsonMembers(health).c_str(),
        linkJsonMember(device.getLinkHealth()).c_str(), d.read_failures, d.write_failures,
        d.reconnect_attempts, d.unexpected_resets);
    // The 3 stands for mode, calibration and temperature. A read added above must be added here
    // too, or the "of" total in the complaint is too low.
    return finish(link, failed, 3 + HealthReport::kReads);
}

}  // namespace

int runInfo(const BusOptions& bus, InfoFormat format, bool selfTest) {
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    if (format == InfoFormat::Json)
        return printInfoJson(link, selfTest);
    auto& device = link.device();

    std::printf("%-12s BNO055 on %s\n", "chip", link.describe().c_str());
    int failed = 0;
    // Mode and calibration have a try block each, so that one failing is printed as unreadable and
    // the rest is still tried.
    try {
        const auto mode = device.getMode();
        // The precision of %.*s must be an int, hence the cast; it bounds the text by its size, so
        // no terminating zero is relied on.
        std::printf("%-12s %.*s\n", "mode", static_cast<int>(modeName(mode).size()),
                    modeName(mode).data());
    } catch (const navletlib::IMUError& e) {
        std::printf("%-12s unreadable (%s)\n", "mode", e.what());
        ++failed;
    }
    try {
        const auto c = device.getCalibrationStatus();
        std::printf("%-12s sys %u/3  gyro %u/3  accel %u/3  mag %u/3%s\n", "calibration", c.sys,
                    c.gyro, c.accel, c.mag, c.isFullyCalibrated() ? "  (fully calibrated)" : "");
    } catch (const navletlib::IMUError& e) {
        std::printf("%-12s unreadable (%s)\n", "calibration", e.what());
        ++failed;
    }
    if (const auto t = device.getTemperatureNoexcept()) {
        std::printf("%-12s %d C\n", "temperature", *t);
    } else {
        std::printf("%-12s unreadable\n", "temperature");
        ++failed;
    }
    const HealthReport health = readHealth(device, selfTest);
    std::fputs(healthLines(health).c_str(), stdout);
    failed += health.failed();
    std::fputs(sensorSettingsLines(device, failed).c_str(), stdout);
    const auto d = device.getDiagnostics();
    std::printf(
        "%-12s %u read failures, %u write failures, %u reconnections, %u unexpected resets\n",
        "diagnostics", d.read_failures, d.write_failures, d.reconnect_attempts,
        d.unexpected_resets);
    std::fputs(linkLines(device.getLinkHealth()).c_str(), stdout);
    // The sensor settings are read in this form as well, so their number joins the total.
    return finish(link, failed, 3 + HealthReport::kReads + kSensorSettingsReads);
}

}  // namespace navlet::cli

// navlet calibrate: guided calibration with a live bar for each level.
#include "calibrate.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "signals.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Walks the user through calibrating the sensor: `runCalibrate` opens the link, then reads the
// levels with a 100 ms pause between rounds and prints them whenever they differ from the last
// ones shown. The loop ends on full calibration, a stop signal, the time limit or 20 failed reads
// in a row. `shown` links its parts: it decides whether to print, whether old bars must be erased
// and what levels a complaint names. With a save file, its folder is checked before the link opens
// and the offsets are written after the loop.
std::string levelsText(const navletlib::CalibrationStatus& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "sys %u/3  gyro %u/3  accel %u/3  mag %u/3", c.sys, c.gyro, c.accel, c.mag);
    return buf;
}

bool sameLevels(const navletlib::CalibrationStatus& a, const navletlib::CalibrationStatus& b) {
    return a.sys == b.sys && a.gyro == b.gyro && a.accel == b.accel && a.mag == b.mag;
}

} // namespace

std::string levelBar(std::string_view name, unsigned level, int width) {
    // The cap keeps `filled` within `width`; a larger level would make `width - filled` negative
    // and, cast to `std::size_t`, huge. The number printed at the end is not capped.
    const unsigned shown = std::min(level, 3u);
    const int filled = static_cast<int>(shown) * width / 3;
    std::string out(name);
    // Pads short names to six columns so that the brackets line up; a longer name keeps its full
    // length.
    out.resize(std::max<std::size_t>(out.size(), 6), ' ');
    out += '[';
    out.append(static_cast<std::size_t>(filled), '#');
    out.append(static_cast<std::size_t>(width - filled), '-');
    out += "] " + std::to_string(level) + "/3";
    return out;
}

std::string lagHint(const navletlib::CalibrationStatus& c) {
    // A tie goes to the first test below: gyro 3, accel 1, mag 1 gives the accel hint.
    const unsigned lowest = std::min({c.gyro, c.accel, c.mag});
    if (lowest < 3) {
        if (c.gyro == lowest) return "gyro: hold the sensor still for a few seconds";
        if (c.accel == lowest)
            return "accel: rest the sensor in six different positions (each face down once), a few seconds each";
        return "mag: move the sensor slowly through a figure eight in the air";
    }
    if (c.sys < 3) return "sys: keep moving the sensor gently until the fusion settles";
    return {};
}

int runCalibrate(const BusOptions& bus, const CalibrateOptions& options) {
    if (!options.saveFile.empty()) {
        // Fail now rather than after the whole procedure.
        const auto slash = options.saveFile.find_last_of('/');
        // The slash stays in the folder, so `/cal.bin` gives `/` and not an empty string; a bare
        // file name gives `.`.
        const std::string dir = slash == std::string::npos ? "." : options.saveFile.substr(0, slash + 1);
        if (const std::string why = accessProblem(dir, true); !why.empty()) {
            complain("cannot save to " + options.saveFile + ": " + why);
            return kExitBadFile;
        }
    }
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk) return rc;
    auto& device = link.device();

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    StopSignals signals;
    // Taken once the link is open, so connecting does not use up the time limit.
    const auto start = Clock::now();
    std::optional<navletlib::CalibrationStatus> shown;
    int failedReads = 0;
    std::printf("calibrating the BNO055 on %s\n", link.describe().c_str());
    std::fflush(stdout);

    for (;;) {
        if (signals.requested()) {
            if (terminal) std::printf("\n");
            complain("calibration interrupted" + (shown ? " at " + levelsText(*shown) : std::string()));
            return kExitInterrupted;
        }
        if (options.timeoutSeconds > 0 &&
            Clock::now() - start > std::chrono::duration<double>(options.timeoutSeconds)) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", options.timeoutSeconds);
            complain(std::string("not fully calibrated after ") + seconds + " s" +
                     (shown ? ": " + levelsText(*shown) : std::string()));
            return kExitFailed;
        }
        navletlib::CalibrationStatus c;
        try {
            c = device.getCalibrationStatus();
        } catch (const navletlib::IMUError&) {
            // Twenty failures with no good read between them end the command; the 19 pauses before
            // the last alone take 1.9 s. One good read sets the count back to 0.
            if (++failedReads >= 20) {
                complain("calibration levels unreadable on " + link.describe() + link.problemSuffix());
                return kExitFailed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        failedReads = 0;

        if (!shown || !sameLevels(*shown, c)) {
            const std::string hint = lagHint(c);
            if (terminal) {
                // Five lines: four bars and the hint, redrawn in place.
                if (shown) std::printf("\x1b[5A\r\x1b[J");
                // Prints exactly five newlines, matching the five rows the next redraw moves up;
                // change both together.
                std::printf("%s\n%s\n%s\n%s\n%s\n", levelBar("sys", c.sys).c_str(), levelBar("gyro", c.gyro).c_str(),
                            levelBar("accel", c.accel).c_str(), levelBar("mag", c.mag).c_str(),
                            hint.empty() ? "done" : ("hint: " + hint).c_str());
            } else {
                std::printf("%s%s\n", levelsText(c).c_str(), hint.empty() ? "" : ("  hint: " + hint).c_str());
            }
            std::fflush(stdout);
            shown = c;
        }
        // Tested after printing, so the final levels appear before the loop ends.
        if (c.isFullyCalibrated()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::printf("fully calibrated\n");
    if (!options.saveFile.empty()) {
        if (!device.saveCalibrationFile(options.saveFile)) {
            complain("cannot save the offsets to " + options.saveFile + link.problemSuffix());
            return kExitFailed;
        }
        std::printf("offsets saved to %s\n", options.saveFile.c_str());
    }
    return kExitOk;
}

} // namespace navlet::cli

// SPDX-License-Identifier: MIT
// navlet calibrate: guided calibration with a live bar for each level.
#include "calibrate.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "calibration_file.hpp"
#include "commands.hpp"
#include "exit_codes.hpp"
#include "levels.hpp"
#include "session.hpp"
#include "standard_output.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

/// No levels for this long: the link is dead.
constexpr auto kDeadLink = std::chrono::seconds(5);
/// At the time-out, levels this late mean the link, not the calibration, failed.
constexpr auto kLateLevels = std::chrono::seconds(1);

// Runs the guided calibration on levels that a `LevelWatch` supplies, so the loop in
// `runCalibrate` does no reading of its own: each round it waits for a stop, judges how long the
// levels have been silent, checks the time limit and then prints levels that changed. `levelBar`
// and `lagHint` turn them into text. `shown` and the session's interruption message are updated
// together after a successful print, so both name the levels last printed. Saving, if asked for,
// comes after the loop and inside a critical section of the session.
std::string levelsText(const navletlib::CalibrationStatus& c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "sys %u/3  gyro %u/3  accel %u/3  mag %u/3", c.sys, c.gyro,
                  c.accel, c.mag);
    return buf;
}

bool sameLevels(const navletlib::CalibrationStatus& a, const navletlib::CalibrationStatus& b) {
    return a.sys == b.sys && a.gyro == b.gyro && a.accel == b.accel && a.mag == b.mag;
}

}  // namespace

std::string levelBar(std::string_view name, unsigned level, int width) {
    const unsigned shown = std::min(level, 3u);
    // With 24 cells, level 1 fills 8 and level 2 fills 16. The division rounds down, so a width of
    // 10 gives 6 at level 2, but level 3 always fills the bar.
    const int filled = static_cast<int>(shown) * width / 3;
    std::string out(name);
    out.resize(std::max<std::size_t>(out.size(), 6), ' ');
    out += '[';
    out.append(static_cast<std::size_t>(filled), '#');
    out.append(static_cast<std::size_t>(width - filled), '-');
    out += "] " + std::to_string(level) + "/3";
    return out;
}

std::string lagHint(const navletlib::CalibrationStatus& c) {
    // `sys` stays out of this: with mag at 2 and sys at 0 the hint is about mag, and sys has its
    // turn once the other three reach 3.
    const unsigned lowest = std::min({c.gyro, c.accel, c.mag});
    if (lowest < 3) {
        if (c.gyro == lowest)
            return "gyro: hold the sensor still for a few seconds";
        if (c.accel == lowest)
            return "accel: rest the sensor in six different positions (each face down once), a few "
                   "seconds each";
        return "mag: move the sensor slowly through a figure eight in the air";
    }
    if (c.sys < 3)
        return "sys: keep moving the sensor gently until the fusion settles";
    return {};
}

int runCalibrate(const BusOptions& bus, const CalibrateOptions& options, Session& session) {
    // Set before the link opens, without levels; the loop replaces the text once levels have been
    // printed.
    session.setInterruptedExit(kExitInterrupted, "calibration interrupted");
    if (!options.saveFile.empty()) {
        // Fail now rather than after the whole procedure.
        if (const std::string why = saveTargetProblem(options.saveFile); !why.empty()) {
            complain("cannot save to " + options.saveFile + ": " + why);
            return kExitBadFile;
        }
    }
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    if (options.saveFile.empty()) {
        complain(
            "note: without --save FILE the offsets are not kept; the chip forgets them when it is "
            "reset");
    }
    auto& device = link.device();

    // Redrawn in place only where the terminal moves its cursor.
    const bool terminal = cursorTerminal();
    const auto start = Clock::now();
    std::optional<navletlib::CalibrationStatus> shown;
    std::printf("calibrating the BNO055 on %s\n", link.describe().c_str());
    if (const auto e = flushStdout())
        return outputExit(e);
    // Declared after `link`, so it is destroyed first and does not outlive the device it was
    // given.
    const LevelWatch levels(device, std::chrono::milliseconds(100));

    for (;;) {
        // Also the pause of the loop: the `continue` below comes back here, so waiting for the
        // first levels does not spin.
        if (session.waitForStop(std::chrono::milliseconds(100))) {
            if (terminal)
                std::printf("\n");
            (void)flushStdout();
            complain("calibration interrupted" +
                     (shown ? " at " + levelsText(*shown) : std::string()));
            return session.finished(kExitInterrupted);
        }
        const auto silent = levels.silentFor();
        const bool timedOut =
            options.timeoutSeconds > 0 &&
            Clock::now() - start > std::chrono::duration<double>(options.timeoutSeconds);
        // For a limit of 60 s, levels 3 s late are put up with at 30 s but reported as no answer
        // at 60 s; more than 5 s of silence ends the command at any time.
        if (silent > kDeadLink || (timedOut && silent > kLateLevels)) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.0f",
                          std::chrono::duration<double>(silent).count());
            complain(std::string("no answer for ") + seconds + " s from " + link.describe() +
                     link.problemSuffix());
            return session.finished(kExitFailed);
        }
        // Reached only when the silence is 1 s or less, so the complaint is about the calibration
        // and not the link.
        if (timedOut) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", options.timeoutSeconds);
            complain(std::string("not fully calibrated after ") + seconds + " s" +
                     (shown ? ": " + levelsText(*shown) : std::string()));
            return session.finished(kExitFailed);
        }
        const auto c = levels.latest();
        // No levels yet; the checks above can still end the wait, as they come before this one.
        if (!c)
            continue;

        if (!shown || !sameLevels(*shown, *c)) {
            const std::string hint = lagHint(*c);
            if (terminal) {
                // Five lines: four bars and the hint, redrawn in place.
                if (shown)
                    std::printf("\x1b[5A\r\x1b[J");
                std::printf("%s\n%s\n%s\n%s\n%s\n", levelBar("sys", c->sys).c_str(),
                            levelBar("gyro", c->gyro).c_str(), levelBar("accel", c->accel).c_str(),
                            levelBar("mag", c->mag).c_str(),
                            hint.empty() ? "done" : ("hint: " + hint).c_str());
            } else {
                std::printf("%s%s\n", levelsText(*c).c_str(),
                            hint.empty() ? "" : ("  hint: " + hint).c_str());
            }
            if (const auto e = flushStdout())
                return session.finished(outputExit(e));
            shown = c;
            session.setInterruptedExit(kExitInterrupted,
                                       "calibration interrupted at " + levelsText(*c));
        }
        if (c->isFullyCalibrated())
            break;
    }

    std::printf("fully calibrated\n");
    if (!options.saveFile.empty()) {
        // A file half replaced is worse than a late exit.
        const Session::Critical saving(session);
        // `saving` lasts to the end of this block, covering the save and the lines that report its
        // result.
        if (!device.saveCalibrationFile(options.saveFile)) {
            (void)flushStdout();
            complain("cannot save the offsets to " + options.saveFile + link.problemSuffix());
            return session.finished(kExitFailed);
        }
        std::printf("offsets saved to %s\n", options.saveFile.c_str());
    }
    // The last flush gives the exit code, so closing lines that could not be written are not
    // passed over.
    return session.finished(outputExit(flushStdout()));
}

}  // namespace navlet::cli

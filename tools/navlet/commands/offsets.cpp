// SPDX-License-Identifier: MIT
// navlet offsets load|save FILE: the calibration file and the chip.
#include <cstdio>
#include <string>

#include "calibration_file.hpp"
#include "commands.hpp"
#include "exit_codes.hpp"
#include "standard_output.hpp"

namespace navlet::cli {

namespace {

int load(const BusOptions& bus, const std::string& file, Session& session) {
    // The file is read once, and checked before the chip is started.
    const auto read = readCalibrationFile(file, bus.force);
    if (const auto* why = std::get_if<std::string>(&read)) {
        complain(*why);
        return kExitBadFile;
    }
    const auto& block = std::get<navletlib::BNO055::OffsetBlock>(read);
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    link.device().setSensorOffsets(block);
    std::printf("offsets loaded from %s into the BNO055 on %s\n%s", file.c_str(),
                link.describe().c_str(), describeBlock(block).c_str());
    std::printf(
        "(the chip keeps them until it is reset or powered off; other navlet commands reset it,\n"
        " so give them --offsets %s instead)\n",
        file.c_str());
    return session.finished(outputExit(flushStdout()));
}

int save(const BusOptions& bus, const std::string& file, Session& session) {
    if (const std::string why = saveTargetProblem(file); !why.empty()) {
        complain("cannot save to " + file + ": " + why);
        return kExitBadFile;
    }
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    auto& device = link.device();
    try {
        const auto c = device.getCalibrationStatus();
        if (!c.isFullyCalibrated()) {
            complain("note: the chip is not fully calibrated (sys " + std::to_string(c.sys) +
                     " gyro " + std::to_string(c.gyro) + " accel " + std::to_string(c.accel) +
                     " mag " + std::to_string(c.mag) +
                     "); 'navlet calibrate --save FILE' saves once it is");
        }
    } catch (const navletlib::IMUError&) {
        // The save below reports the failing link.
    }
    navletlib::BNO055::OffsetBlock block{};
    bool saved = false;
    if (device.getSensorOffsets(block)) {
        // The chip answers; the file is replaced whole or not at all, even
        // when a stop is asked for meanwhile.
        const Session::Critical saving(session);
        saved = device.saveCalibrationFile(file);
    }
    if (!saved) {
        complain("cannot save the offsets to " + file + link.problemSuffix());
        return session.finished(kExitFailed);
    }
    // What the file holds now (the block read above, unless the chip moved on).
    const auto inFile = readCalibrationFile(file, true);
    const auto* written = std::get_if<navletlib::BNO055::OffsetBlock>(&inFile);
    std::printf("offsets of the BNO055 on %s saved to %s\n%s", link.describe().c_str(),
                file.c_str(), describeBlock(written != nullptr ? *written : block).c_str());
    return session.finished(outputExit(flushStdout()));
}

}  // namespace

int runOffsets(const BusOptions& bus, OffsetsAction action, const std::string& file,
               Session& session) {
    return action == OffsetsAction::Load ? load(bus, file, session) : save(bus, file, session);
}

}  // namespace navlet::cli

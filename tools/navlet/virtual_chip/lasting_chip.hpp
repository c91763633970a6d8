// SPDX-License-Identifier: MIT
// The virtual chip behind the command line, set up to serve for days: it
// keeps no record that nothing reads (the transaction log only on request).
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace navlet::cli {

/// The noise of the chip's outputs and the seed of its draws (noise and
/// faults); without a seed the chip's own.
struct ChipSeeding {
    bool noise = true;
    std::optional<std::uint64_t> seed;
};

/// `calibration` the model of the calibration levels, `calibrationStep` its
/// step (see VirtualChip::setCalibrationModel).
inline std::shared_ptr<navletsim::VirtualChip> lastingChip(
    const navletsim::MotionParams& motion, navletsim::CalibrationModel calibration,
    std::chrono::milliseconds calibrationStep, ChipSeeding seeding, bool keepLog = false) {
    auto chip = std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{}, motion);
    chip->setNoise(seeding.noise);
    if (seeding.seed) {
        chip->setNoiseSeed(*seeding.seed);
        chip->setFaultSeed(*seeding.seed);
    }
    if (!keepLog)
        chip->setLogCapacity(0);
    chip->setProducedCapacity(0);
    chip->setCalibrationModel(calibration, calibrationStep);
    return chip;
}

/// Makes `chip` replay the recording in `path` (navlet record's file).
/// Empty on success, otherwise why not (naming the file).
inline std::string replayInto(navletsim::VirtualChip& chip, const std::string& path, bool loop) {
    try {
        chip.setReplay(std::make_shared<const navletsim::Recording>(navletsim::loadRecording(path)),
                       loop);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

/// The serial line of a chip paced at `baud` (0: unpaced), recording nothing
/// but, when `lineLog`, what it answered and could not use.
inline navletsim::UartOptions lastingLine(unsigned baud, bool lineLog = false) {
    navletsim::UartOptions line;
    line.baud = baud;
    line.recordBytes = 0;
    if (lineLog)
        line.lineLogEntries = navletsim::chipreg::STORE_CAPACITY;
    return line;
}

}  // namespace navlet::cli

// The virtual chip behind the command line, set up to serve for days: it
// keeps no record that nothing reads (the transaction log only on request).
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace navlet::cli {

inline std::shared_ptr<navletsim::VirtualChip> lastingChip(
    const navletsim::MotionParams& motion, std::chrono::milliseconds calibrationStep,
    bool keepLog = false) {
    auto chip = std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{}, motion);
    if (!keepLog)
        chip->setLogCapacity(0);
    chip->setProducedCapacity(0);
    chip->setCalibrationRamp(calibrationStep);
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

/// The serial line of a chip paced at `baud` (0: unpaced), recording nothing.
inline navletsim::UartOptions lastingLine(unsigned baud) {
    navletsim::UartOptions line;
    line.baud = baud;
    line.recordBytes = 0;
    return line;
}

}  // namespace navlet::cli

// A recording of a chip (`navlet record`, an MCAP file) as the virtual chip
// replays it: the output windows of its readings and its calibration levels,
// each with its time, and the mode the readings were taken in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navletsim {

struct Recording {
    struct Frame {
        std::int64_t timeNs = 0;                ///< the reading's time stamp
        std::array<std::uint8_t, 45> window{};  ///< registers 0x08 to 0x34
    };
    struct Levels {
        std::int64_t timeNs = 0;
        std::uint8_t calibStat = 0;  ///< the CALIB_STAT byte
    };
    std::vector<Frame> frames;            ///< in time order
    std::vector<Levels> levels;           ///< in time order
    std::optional<std::uint8_t> oprMode;  ///< the OPR_MODE of the readings, if recorded
    bool complete = false;                ///< the file ends as a finished recording does
};

/// Reads the recording in `path`. A file cut short (a crash, a power loss)
/// gives every complete message before the cut. Throws std::runtime_error,
/// naming the file and what is wrong, when it cannot be read, is no MCAP
/// file, uses chunks (navlet writes none) or holds no reading.
Recording loadRecording(const std::string& path);

}  // namespace navletsim

// SPDX-License-Identifier: MIT
// A recording of a chip (`navlet record`, an MCAP file) as the virtual chip
// replays it: the output windows of its readings and its calibration levels,
// each with its time, and the mode the readings were taken in.
#pragma once

#include <array>
#include <chrono>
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

/// What loading keeps at most: a file beyond these is refused, so that the
/// memory a replay takes follows what it keeps, never the file's size.
struct RecordingLimits {
    /// Readings, and separately calibration levels (56 bytes each kept):
    /// about 5.8 hours at 100 Hz, 112 MiB.
    std::size_t mostReadings = std::size_t{1} << 21;
    /// Bytes of one channel or message record that is read; longer records
    /// of other channels and other kinds are passed over unread.
    std::uint64_t longestRecord = std::uint64_t{1} << 16;
    /// Records of any kind in one file (the end of an endless stream).
    std::uint64_t mostRecords = std::uint64_t{1} << 24;
    /// How long loading waits for a writer to a pipe that has none yet.
    std::chrono::milliseconds pipeWriterWait{5000};
};

/// The longest a replay spans, from its first reading to its last: 100 years.
inline constexpr std::uint64_t kLongestReplayNs = 3'155'760'000'000'000'000ull;

/// Why `recording` cannot be replayed (no reading, readings or levels out
/// of time order, readings spanning more than kLongestReplayNs); empty when
/// it can.
std::string replayProblem(const Recording& recording);

/// Reads the recording in `path` (a file or a pipe). A file cut short (a
/// crash, a power loss) gives every complete message before the cut; a
/// damaged record ends the reading there as a cut does. Throws
/// std::runtime_error, one line naming the file and what is wrong, when it
/// cannot be read, is no MCAP file, uses chunks (navlet writes none), holds
/// no reading, goes beyond `limits`, cannot be replayed
/// (replayProblem), or is a pipe nothing writes to within its wait.
Recording loadRecording(const std::string& path, const RecordingLimits& limits = {});

}  // namespace navletsim

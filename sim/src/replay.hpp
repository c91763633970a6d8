// SPDX-License-Identifier: MIT
// A recording served by the virtual chip at its recorded pace: at each moment
// the output window and calibration levels the recorded chip showed then.
// The replay's clock starts with the first look while the chip is in the
// recording's mode and runs on from there; in other modes the chip answers
// from its own model.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "navletsim/recording.hpp"

namespace navletsim {

class Replay {
public:
    using Clock = std::chrono::steady_clock;
    using Window = std::array<std::uint8_t, 45>;

    /// Throws std::invalid_argument when `recording` cannot be replayed
    /// (replayProblem).
    Replay(std::shared_ptr<const Recording> recording, bool loop);

    /// The window the recording shows at `now` for a chip in mode `oprMode`;
    /// empty outside the recording's mode and after the end (without loop).
    std::optional<Window> window(Clock::time_point now, std::uint8_t oprMode);
    /// The CALIB_STAT byte at `now`, with the same rules; also empty before
    /// the first recorded levels.
    std::optional<std::uint8_t> calibStat(Clock::time_point now, std::uint8_t oprMode);
    /// True once a replay without loop has passed its last reading.
    bool ended(Clock::time_point now) const;

private:
    /// The recording's time at `now`, from its first reading, starting the
    /// clock if need be; below length_.
    std::optional<std::uint64_t> position(Clock::time_point now, std::uint8_t oprMode);
    /// Time `t` (at or after the first reading) from the first reading.
    std::uint64_t sinceFirst(std::int64_t t) const noexcept;

    std::shared_ptr<const Recording> recording_;
    bool loop_;
    std::int64_t first_ = 0;   ///< time of the first reading
    std::int64_t length_ = 0;  ///< from the first reading to one period after the last
    std::optional<Clock::time_point> start_;
};

}  // namespace navletsim

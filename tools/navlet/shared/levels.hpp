// SPDX-License-Identifier: MIT
// The calibration levels, read on a thread of their own a few times a
// second: against a chip that stops answering one read waits for seconds of
// retries and a reconnection, and the command reading them must not.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "navletlib/bno055.hpp"

namespace navlet::cli {

class LevelWatch {
public:
    using Clock = std::chrono::steady_clock;

    /// Starts reading `device` every `period`; the device outlives the watch.
    LevelWatch(navletlib::BNO055& device, std::chrono::milliseconds period);
    /// Stops and joins the thread (it may wait for a read in progress).
    ~LevelWatch() = default;
    LevelWatch(const LevelWatch&) = delete;
    LevelWatch& operator=(const LevelWatch&) = delete;

    /// The levels of the last read that succeeded, if any did.
    std::optional<navletlib::CalibrationStatus> latest() const;
    /// Waits up to `limit` for the first levels; the latest as above.
    std::optional<navletlib::CalibrationStatus> first(std::chrono::milliseconds limit) const;
    /// The link's failure counters, read beside the levels.
    navletlib::Diagnostics diagnostics() const;
    /// The link's health in numbers, read beside the levels.
    navletlib::LinkHealth linkHealth() const;
    /// How long the chip has given no levels: since the last read that
    /// succeeded, or since the start.
    Clock::duration silentFor() const;

private:
    void run(std::stop_token stop, navletlib::BNO055& device, std::chrono::milliseconds period);

    mutable std::mutex m_;
    std::condition_variable_any wake_;
    mutable std::condition_variable answered_;
    std::optional<navletlib::CalibrationStatus> latest_;
    navletlib::Diagnostics diagnostics_;
    navletlib::LinkHealth linkHealth_;
    Clock::time_point lastAnswer_ = Clock::now();
    std::jthread thread_;  ///< last: started once the rest is ready, joined first
};

}  // namespace navlet::cli

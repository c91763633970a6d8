// SPDX-License-Identifier: MIT
// Finding the chip: identity probes bounded by a count and a time window.
#pragma once

#include <chrono>
#include <cstdint>

#include "bus/pause.hpp"
#include "core/registers.hpp"

namespace navletlib::detect {

using Clock = std::chrono::steady_clock;

/// When a round of probes that starts at `from` may end: not before the
/// chip's boot allowance has passed (a count of quick probes alone would end
/// just short of it), and at the latest after `length`.
struct Window {
    Clock::time_point notBefore;
    Clock::time_point until;
};

inline Window window(Clock::time_point from, Clock::duration length) {
    return {from + reg::BOOT_ALLOWANCE, from + length};
}

/// Probe CHIP_ID with `probe(id)` (one attempt each) until it answers the
/// chip's identity, pausing after every miss. Gives up once `attempts`
/// probes are made and the boot allowance has passed, or once the window has
/// closed, whichever comes first; at least one probe is made. `lastId`
/// receives every identity a probe delivered.
template <typename Probe>
bool forIdentity(Probe probe, int attempts, Window window, std::uint8_t& lastId) {
    for (int made = 1;; ++made) {
        std::uint8_t id = 0;
        if (probe(id)) {
            lastId = id;
            if (id == reg::BNO055_ID) {
                return true;
            }
        }
        const auto now = Clock::now();
        if (now >= window.until || (made >= attempts && now >= window.notBefore)) {
            return false;
        }
        pause(reg::WAIT_ID_PROBE);
    }
}

}  // namespace navletlib::detect

// Finding the chip: identity probes bounded by a count and a time window.
#pragma once

#include <chrono>
#include <cstdint>

#include "bus/pause.hpp"
#include "driver/registers.hpp"

namespace navletlib::detect {

using Clock = std::chrono::steady_clock;

/// Probe CHIP_ID with `probe(id)` (one attempt each) until it answers the
/// chip's identity, pausing after every miss. Gives up after `attempts`
/// probes or once `until` has passed, whichever comes first; at least one
/// probe is made. `lastId` receives every identity a probe delivered.
template <typename Probe>
bool forIdentity(Probe probe, int attempts, Clock::time_point until, std::uint8_t& lastId) {
    for (int i = 0; i < attempts; ++i) {
        std::uint8_t id = 0;
        if (probe(id)) {
            lastId = id;
            if (id == reg::BNO055_ID) {
                return true;
            }
        }
        if (Clock::now() >= until) {
            return false;
        }
        pause(reg::WAIT_ID_PROBE);
    }
    return false;
}

} // namespace navletlib::detect

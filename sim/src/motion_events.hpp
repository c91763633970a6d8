// SPDX-License-Identifier: MIT
// The chip's motion events, computed from the motion model one sample at a
// time: accelerometer any-motion, no-/slow-motion and high-g, gyroscope
// any-motion and high-rate, with the thresholds, durations and axes page 1
// holds (0x11 to 0x1F) scaled by the sensors' ranges. An event is raised once
// when its condition has held for its duration, and again only after the
// condition ended; an event whose INT_EN bit is clear starts afresh.
#pragma once

#include <array>
#include <cstdint>

#include "navletsim/motion.hpp"
#include "register_map.hpp"

namespace navletsim::events {

using Page1 = std::array<std::uint8_t, regmap::PAGE_SIZE>;

class Detector {
public:
    /// Forget every sample seen.
    void reset() noexcept;
    /// One sample `periodMs` after the previous, in the sensors' own axes
    /// and units (m/s², °/s); `acc` and `gyr` say which sensors run. Returns
    /// the INT_STA bits of the events raised by it.
    std::uint8_t sample(const MotionState& s, double periodMs, const Page1& p1, bool acc,
                        bool gyr) noexcept;

private:
    bool havePrevious_ = false;
    Vec3 prevAccMg_{};
    Vec3 prevGyr_{};
    unsigned anyMotion_ = 0;  // samples in a row above the any-motion threshold
    unsigned noMotion_ = 0;   // samples in a row below (no-motion) or above (slow-motion)
    unsigned highG_ = 0;      // samples in a row above the high-g threshold
    unsigned gyrAny_ = 0;     // samples in a row with the rate's slope above its threshold
    std::array<unsigned, 3> highRate_{};  // per axis, samples in a row above its threshold
};

}  // namespace navletsim::events

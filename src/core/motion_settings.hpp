// SPDX-License-Identifier: MIT
// The motion events' settings the application chose (register page 1, 0x11
// to 0x1F) and the events it enabled, as recorded for begin and reconnection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/page1_writes.hpp"
#include "core/registers.hpp"

namespace navletlib {

/// The register values of ACC_AM_THRES to GYR_AM_SET, starting at the chip's
/// power-on values; the registers a setter changed are marked, and only
/// those are written again.
class MotionSettings {
public:
    static constexpr std::uint8_t FIRST = reg::ACC_AM_THRES;
    static constexpr std::size_t COUNT = reg::GYR_AM_SET - reg::ACC_AM_THRES + 1;

    std::uint8_t get(std::uint8_t r) const noexcept { return values_[r - FIRST]; }
    void set(std::uint8_t r, std::uint8_t v) noexcept {
        values_[r - FIRST] = v;
        changed_ = static_cast<std::uint16_t>(changed_ | 1u << (r - FIRST));
    }
    /// Add the writes of the changed registers to `w`.
    void addWrites(Page1Writes& w) const noexcept {
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (changed_ & (1u << i)) {
                w.add(static_cast<std::uint8_t>(FIRST + i), values_[i]);
            }
        }
    }

private:
    std::array<std::uint8_t, COUNT> values_ = reg::MOTION_SETTINGS_POWER_ON;
    std::uint16_t changed_ = 0;
};

}  // namespace navletlib

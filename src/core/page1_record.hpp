// SPDX-License-Identifier: MIT
// What navlet records of register page 1 beside the state record's own
// fields: the sensors' settings, the motion events' settings and the routing
// of the INT pin, and the one page-1 pass that writes them back.
#pragma once

#include <cstdint>
#include <optional>

#include "core/motion_settings.hpp"
#include "core/page1_writes.hpp"
#include "core/registers.hpp"
#include "navletlib/types.hpp"

namespace navletlib {

/// Register values the application set; empty ones are left to the chip.
struct SensorSettings {
    std::optional<std::uint8_t> acc;   // ACC_Config
    std::optional<std::uint8_t> gyr0;  // GYR_Config_0
    std::optional<std::uint8_t> gyr1;  // GYR_Config_1
    std::optional<std::uint8_t> mag;   // MAG_Config
};

/// The page-1 choices of the application, as one value. One owner: the
/// state record (Impl::page1, under busMutex); a setter changes a copy and
/// stores it back, begin and reconnection write it with one page-1 pass.
struct Page1Record {
    SensorSettings sensors;
    MotionSettings motion;
    std::uint8_t dataReady = 0;     // data-ready sources routed to the INT pin
    std::uint8_t motionEvents = 0;  // motion events enabled and routed to the INT pin

    /// What INT_MSK and INT_EN hold: both kinds of source.
    std::uint8_t routing() const noexcept {
        return static_cast<std::uint8_t>(dataReady | motionEvents);
    }

    /// The writes that put the record into a chip that has just been reset
    /// and will run in `mode`: the sensors' settings (in AMG the fastest
    /// rates where the application chose none), the changed motion
    /// settings, then the routing when any.
    Page1Writes restore(OpMode mode) const noexcept {
        Page1Writes w = sensorWrites(sensors, mode);
        motion.addWrites(w);
        if (routing() != 0) {
            w.add(reg::INT_MSK, routing());
            w.add(reg::INT_EN, routing());
        }
        return w;
    }

    /// The sensors' settings of `s` to write; in AMG the fastest rates for the
    /// accelerometer and gyroscope registers the application left alone.
    static Page1Writes sensorWrites(const SensorSettings& s, OpMode mode) noexcept {
        const bool amg = mode == OpMode::AMG;
        Page1Writes w;
        w.add(reg::ACC_CONFIG, amg ? s.acc.value_or(reg::ACC_CONFIG_AMG) : s.acc);
        w.add(reg::GYR_CONFIG_0, amg ? s.gyr0.value_or(reg::GYR_CONFIG_0_AMG) : s.gyr0);
        w.add(reg::GYR_CONFIG_1, amg ? s.gyr1.value_or(reg::GYR_CONFIG_1_AMG) : s.gyr1);
        w.add(reg::MAG_CONFIG, s.mag);
        return w;
    }
};

/// The modes in which the chip's fusion runs and sets the sensors itself.
constexpr bool isFusion(OpMode mode) noexcept {
    return static_cast<std::uint8_t>(mode) >= static_cast<std::uint8_t>(OpMode::IMUPlus);
}

}  // namespace navletlib

// The sensors' settings the application chose (register page 1), and what
// begin and reconnection write on page 1 for them.
#pragma once

#include <cstdint>
#include <optional>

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

/// The settings of `s` to write; in AMG the fastest rates for the
/// accelerometer and gyroscope registers the application left alone.
inline Page1Writes page1Writes(const SensorSettings& s, OpMode mode) noexcept {
    const bool amg = mode == OpMode::AMG;
    Page1Writes w;
    w.add(reg::ACC_CONFIG, amg ? s.acc.value_or(reg::ACC_CONFIG_AMG) : s.acc);
    w.add(reg::GYR_CONFIG_0, amg ? s.gyr0.value_or(reg::GYR_CONFIG_0_AMG) : s.gyr0);
    w.add(reg::GYR_CONFIG_1, amg ? s.gyr1.value_or(reg::GYR_CONFIG_1_AMG) : s.gyr1);
    w.add(reg::MAG_CONFIG, s.mag);
    return w;
}

/// The modes in which the chip's fusion runs and sets the sensors itself.
constexpr bool isFusion(OpMode mode) noexcept {
    return static_cast<std::uint8_t>(mode) >= static_cast<std::uint8_t>(OpMode::IMUPlus);
}

}  // namespace navletlib

// SPDX-License-Identifier: MIT
// The sensors' own settings on the command line (--accel-range 4g, ...): each
// option names one field; the fields not given keep what the chip holds.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "navletlib/bno055.hpp"

namespace navlet::cli {

struct SensorOptions {
    std::optional<navletlib::AccelRange> accelRange;
    std::optional<navletlib::AccelBandwidth> accelBandwidth;
    std::optional<navletlib::AccelPowerMode> accelPower;
    std::optional<navletlib::GyroRange> gyroRange;
    std::optional<navletlib::GyroBandwidth> gyroBandwidth;
    std::optional<navletlib::GyroPowerMode> gyroPower;
    std::optional<navletlib::MagDataRate> magRate;
    std::optional<navletlib::MagOperationMode> magOperation;
    std::optional<navletlib::MagPowerMode> magPower;
};

/// Adds --accel-range, --accel-bandwidth, --accel-power, --gyro-range,
/// --gyro-bandwidth, --gyro-power, --mag-rate, --mag-operation, --mag-power.
void addSensorOptions(CLI::App& command, SensorOptions& options);

/// Writes the settings given into the chip, each sensor's on top of what it
/// holds now. An empty text when done (or nothing was given), otherwise why not.
std::string applySensorOptions(navletlib::BNO055& device, const SensorOptions& options);

/// The three sensors' settings as the chip holds them, one "accel", "gyro"
/// and "mag" line each as info prints them; `failed` counts unreadable ones.
std::string sensorSettingsLines(navletlib::BNO055& device, int& failed);

/// How many reads sensorSettingsLines makes.
inline constexpr int kSensorSettingsReads = 3;

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
// Sensor readout on the record: one function per kind of reading, each one
// burst read (or one register) decoded into physical units. The public
// getters and the background readers call the same functions.
#pragma once

#include <cstdint>
#include <optional>

#include "core/impl.hpp"

namespace navletlib::readout {

std::optional<Vector3> accelerometer(BNO055::Impl& impl) noexcept;
std::optional<Vector3> magnetometer(BNO055::Impl& impl) noexcept;
std::optional<Vector3> gyroscope(BNO055::Impl& impl) noexcept;
std::optional<Vector3> linearAcceleration(BNO055::Impl& impl) noexcept;
/// Refused (empty) when all zero in a fusion mode (BNO055::Impl::impossibleReading).
std::optional<Vector3> gravity(BNO055::Impl& impl) noexcept;
std::optional<Vector3> eulerAngles(BNO055::Impl& impl) noexcept;
/// Refused (empty) when all zero in a fusion mode.
std::optional<Quaternion> quaternion(BNO055::Impl& impl) noexcept;
std::optional<std::int8_t> temperature(BNO055::Impl& impl) noexcept;
/// Accelerometer, magnetometer and gyroscope in one burst.
std::optional<BNO055::RawSensorData> rawSensorData(BNO055::Impl& impl) noexcept;
/// The whole output window in one burst; refused when its quaternion is all
/// zero in a fusion mode.
std::optional<BNO055::AllData> allData(BNO055::Impl& impl) noexcept;

}  // namespace navletlib::readout

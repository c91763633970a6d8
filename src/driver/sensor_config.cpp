// SPDX-License-Identifier: MIT
// The sensors' own settings on register page 1: the accelerometer's range,
// bandwidth and power mode, the gyroscope's range, bandwidth and power mode,
// and the magnetometer's data rate, operation mode and power mode. Each
// setter records the register value for begin and reconnection, then writes
// it through a detour into Config; each getter reads what the chip holds
// (on page 1 through bus/page1.hpp).
#include <stdexcept>
#include <string>

#include "bus/page1.hpp"
#include "core/impl.hpp"
#include "driver/detour.hpp"
#include "driver/or_throw.hpp"

namespace navletlib {

namespace {

/// The field's code placed in its bits; std::invalid_argument naming the
/// field when the chip defines no such code.
template <typename Enum>
std::uint8_t put(reg::Field field, Enum value, const char* name) {
    const auto code = static_cast<std::uint8_t>(value);
    if (code > field.last) {
        throw std::invalid_argument(std::string(name) + " " + std::to_string(code) +
                                    " is out of range (0 to " + std::to_string(field.last) + ")");
    }
    return static_cast<std::uint8_t>(code << field.shift);
}

template <typename Enum>
Enum take(reg::Field field, std::uint8_t value) noexcept {
    return static_cast<Enum>((value >> field.shift) & field.mask);
}

std::uint8_t encode(const AccelConfig& c) {
    return static_cast<std::uint8_t>(
        put(reg::ACC_RANGE, c.range, "accelerometer range") |
        put(reg::ACC_BANDWIDTH, c.bandwidth, "accelerometer bandwidth") |
        put(reg::ACC_POWER, c.power_mode, "accelerometer power mode"));
}

std::uint8_t encodeGyro0(const GyroConfig& c) {
    return static_cast<std::uint8_t>(put(reg::GYR_RANGE, c.range, "gyroscope range") |
                                     put(reg::GYR_BANDWIDTH, c.bandwidth, "gyroscope bandwidth"));
}

std::uint8_t encodeGyro1(const GyroConfig& c) {
    return put(reg::GYR_POWER, c.power_mode, "gyroscope power mode");
}

std::uint8_t encode(const MagConfig& c) {
    return static_cast<std::uint8_t>(
        put(reg::MAG_RATE, c.data_rate, "magnetometer data rate") |
        put(reg::MAG_OPERATION, c.operation_mode, "magnetometer operation mode") |
        put(reg::MAG_POWER, c.power_mode, "magnetometer power mode"));
}

/// Record the register values with `record`, then write them in a detour.
template <typename Record>
void applySettings(BNO055::Impl& d, Record record) {
    applySetting(
        d,
        [&d, &record]() {
            d.busMutex.assertHeld();  // applySetting holds it
            record(d.page1.sensors);
            SensorSettings chosen;
            record(chosen);
            return chosen;
        },
        [&d](const SensorSettings& chosen) {
            Page1Guard(d).write(Page1Record::sensorWrites(chosen, OpMode::Config));
        });
}

/// One read of `n` page-1 bytes from `r`, decoded; empty on failure.
template <std::uint8_t N, typename Decode>
auto readSettings(BNO055::Impl& d, std::uint8_t r, Decode decode) noexcept
    -> std::optional<decltype(decode(std::array<std::uint8_t, N>{}))> {
    std::array<std::uint8_t, N> bytes{};
    try {
        if (!Page1Guard(d).read(r, bytes.data(), N)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return decode(bytes);
}

}  // namespace

void BNO055::setAccelConfig(const AccelConfig& config) {
    const std::uint8_t value = encode(config);
    applySettings(*impl_, [value](SensorSettings& s) { s.acc = value; });
}

std::optional<AccelConfig> BNO055::getAccelConfigNoexcept() noexcept {
    return readSettings<1>(*impl_, reg::ACC_CONFIG, [](const std::array<std::uint8_t, 1>& b) {
        return AccelConfig{take<AccelRange>(reg::ACC_RANGE, b[0]),
                           take<AccelBandwidth>(reg::ACC_BANDWIDTH, b[0]),
                           take<AccelPowerMode>(reg::ACC_POWER, b[0])};
    });
}

AccelConfig BNO055::getAccelConfig() {
    return orThrow(getAccelConfigNoexcept(), "Failed to read ACC_Config");
}

void BNO055::setGyroConfig(const GyroConfig& config) {
    const std::uint8_t first = encodeGyro0(config);
    const std::uint8_t second = encodeGyro1(config);
    applySettings(*impl_, [first, second](SensorSettings& s) {
        s.gyr0 = first;
        s.gyr1 = second;
    });
}

std::optional<GyroConfig> BNO055::getGyroConfigNoexcept() noexcept {
    // GYR_Config_0 and GYR_Config_1 are neighbours: one read.
    return readSettings<2>(*impl_, reg::GYR_CONFIG_0, [](const std::array<std::uint8_t, 2>& b) {
        return GyroConfig{take<GyroRange>(reg::GYR_RANGE, b[0]),
                          take<GyroBandwidth>(reg::GYR_BANDWIDTH, b[0]),
                          take<GyroPowerMode>(reg::GYR_POWER, b[1])};
    });
}

GyroConfig BNO055::getGyroConfig() {
    return orThrow(getGyroConfigNoexcept(), "Failed to read GYR_Config");
}

void BNO055::setMagConfig(const MagConfig& config) {
    const std::uint8_t value = encode(config);
    applySettings(*impl_, [value](SensorSettings& s) { s.mag = value; });
}

std::optional<MagConfig> BNO055::getMagConfigNoexcept() noexcept {
    return readSettings<1>(*impl_, reg::MAG_CONFIG, [](const std::array<std::uint8_t, 1>& b) {
        return MagConfig{take<MagDataRate>(reg::MAG_RATE, b[0]),
                         take<MagOperationMode>(reg::MAG_OPERATION, b[0]),
                         take<MagPowerMode>(reg::MAG_POWER, b[0])};
    });
}

MagConfig BNO055::getMagConfig() {
    return orThrow(getMagConfigNoexcept(), "Failed to read MAG_Config");
}

}  // namespace navletlib

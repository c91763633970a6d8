// Sensor readout: one register transaction per call, converted to physical
// units, in three error styles (throw, empty optional, default value).
#include "driver/readout.hpp"

#include "driver/or_throw.hpp"

#include <array>
#include <cstddef>

namespace navletlib {

namespace {

/// Little-endian two's-complement 16-bit value at `p`.
float s16(const std::uint8_t* p) noexcept {
    return static_cast<float>(
        static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
}

Vector3 xyz(const std::uint8_t* p, float scale) noexcept {
    return Vector3{s16(p) * scale, s16(p + 2) * scale, s16(p + 4) * scale};
}

/// The chip delivers heading, roll, pitch; the result is (roll, pitch, heading).
Vector3 euler(const std::uint8_t* p) noexcept {
    return Vector3{s16(p + reg::EUL_ROLL) * reg::EULER_SCALE,
                   s16(p + reg::EUL_PITCH) * reg::EULER_SCALE,
                   s16(p + reg::EUL_HEADING) * reg::EULER_SCALE};
}

Quaternion decodeQuaternion(const std::uint8_t* p) noexcept {
    return Quaternion{s16(p) * reg::QUAT_SCALE, s16(p + 2) * reg::QUAT_SCALE,
                      s16(p + 4) * reg::QUAT_SCALE, s16(p + 6) * reg::QUAT_SCALE};
}

BNO055::RawSensorData rawTriple(const std::uint8_t* p) noexcept {
    return BNO055::RawSensorData{xyz(p + reg::WIN_ACC, reg::ACCEL_SCALE),
                                 xyz(p + reg::WIN_MAG, reg::MAG_SCALE),
                                 xyz(p + reg::WIN_GYR, reg::GYRO_SCALE)};
}

BNO055::AllData decodeAllData(const std::uint8_t* p) noexcept {
    BNO055::AllData out;
    out.accel = xyz(p + reg::WIN_ACC, reg::ACCEL_SCALE);
    out.mag = xyz(p + reg::WIN_MAG, reg::MAG_SCALE);
    out.gyro = xyz(p + reg::WIN_GYR, reg::GYRO_SCALE);
    out.euler = euler(p + reg::WIN_EUL);
    out.quat = decodeQuaternion(p + reg::WIN_QUA);
    out.linear_accel = xyz(p + reg::WIN_LIA, reg::ACCEL_SCALE);
    out.gravity = xyz(p + reg::WIN_GRV, reg::ACCEL_SCALE);
    out.temp = static_cast<std::int8_t>(p[reg::WIN_TEMP]);
    return out;
}

/// One burst read of `len` bytes from `start` into a zeroed buffer, then
/// `decode` on success.
template <std::size_t Len, typename Decode>
auto burst(BNO055::Impl& impl, std::uint8_t start, Decode decode) noexcept
    -> std::optional<decltype(decode(static_cast<const std::uint8_t*>(nullptr)))> {
    std::array<std::uint8_t, Len> buf{};
    if (!impl.readLen(start, buf.data(), static_cast<std::uint8_t>(Len))) {
        return std::nullopt;
    }
    return decode(buf.data());
}

std::optional<Vector3> vector(BNO055::Impl& impl, std::uint8_t start, float scale) noexcept {
    return burst<reg::VECTOR_LEN>(impl, start,
                                  [scale](const std::uint8_t* p) { return xyz(p, scale); });
}

bool allZero(const std::uint8_t* p, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

/// A burst whose bytes at `offset..offset+len` are all zero is refused in
/// the fusion modes (a unit quaternion or the gravity vector is never zero
/// while the chip measures).
template <std::size_t Len, typename Decode>
auto checkedBurst(BNO055::Impl& impl, std::uint8_t start, std::size_t offset, std::size_t len,
                  Decode decode) noexcept
    -> std::optional<decltype(decode(static_cast<const std::uint8_t*>(nullptr)))> {
    std::array<std::uint8_t, Len> buf{};
    if (!impl.readLen(start, buf.data(), static_cast<std::uint8_t>(Len))) {
        return std::nullopt;
    }
    try {
        if (allZero(buf.data() + offset, len) && impl.impossibleReading()) {
            return std::nullopt;
        }
    } catch (...) {
        // Locking failed or the logger threw: deliver nothing rather than zeros.
        return std::nullopt;
    }
    return decode(buf.data());
}

}  // namespace

namespace readout {

std::optional<Vector3> accelerometer(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::ACC_DATA, reg::ACCEL_SCALE);
}

std::optional<Vector3> magnetometer(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::MAG_DATA, reg::MAG_SCALE);
}

std::optional<Vector3> gyroscope(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::GYR_DATA, reg::GYRO_SCALE);
}

std::optional<Vector3> linearAcceleration(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::LIA_DATA, reg::ACCEL_SCALE);
}

std::optional<Vector3> gravity(BNO055::Impl& impl) noexcept {
    return checkedBurst<reg::VECTOR_LEN>(
        impl, reg::GRV_DATA, 0, reg::VECTOR_LEN,
        [](const std::uint8_t* p) { return xyz(p, reg::ACCEL_SCALE); });
}

std::optional<Vector3> eulerAngles(BNO055::Impl& impl) noexcept {
    return burst<reg::VECTOR_LEN>(impl, reg::EUL_DATA, euler);
}

std::optional<Quaternion> quaternion(BNO055::Impl& impl) noexcept {
    return checkedBurst<reg::QUATERNION_LEN>(impl, reg::QUA_DATA, 0, reg::QUATERNION_LEN,
                                             decodeQuaternion);
}

std::optional<std::int8_t> temperature(BNO055::Impl& impl) noexcept {
    std::uint8_t value = 0;
    if (!impl.read8(reg::TEMP, value)) {
        return std::nullopt;
    }
    return static_cast<std::int8_t>(value);
}

std::optional<BNO055::RawSensorData> rawSensorData(BNO055::Impl& impl) noexcept {
    return burst<reg::RAW_WINDOW_LEN>(impl, reg::ACC_DATA, rawTriple);
}

std::optional<BNO055::AllData> allData(BNO055::Impl& impl) noexcept {
    return checkedBurst<reg::ALL_WINDOW_LEN>(impl, reg::ACC_DATA, reg::WIN_QUA, reg::QUATERNION_LEN,
                                             decodeAllData);
}

}  // namespace readout

std::optional<Vector3> BNO055::getAccelerometerNoexcept() noexcept {
    return readout::accelerometer(*impl_);
}
Vector3 BNO055::getAccelerometerOrDefault() noexcept {
    return getAccelerometerNoexcept().value_or(Vector3{});
}
Vector3 BNO055::getAccelerometer() {
    return orThrow(getAccelerometerNoexcept(), "Failed to read accelerometer data");
}

std::optional<Vector3> BNO055::getMagnetometerNoexcept() noexcept {
    return readout::magnetometer(*impl_);
}
Vector3 BNO055::getMagnetometerOrDefault() noexcept {
    return getMagnetometerNoexcept().value_or(Vector3{});
}
Vector3 BNO055::getMagnetometer() {
    return orThrow(getMagnetometerNoexcept(), "Failed to read magnetometer data");
}

std::optional<Vector3> BNO055::getGyroscopeNoexcept() noexcept {
    return readout::gyroscope(*impl_);
}
Vector3 BNO055::getGyroscopeOrDefault() noexcept {
    return getGyroscopeNoexcept().value_or(Vector3{});
}
Vector3 BNO055::getGyroscope() {
    return orThrow(getGyroscopeNoexcept(), "Failed to read gyroscope data");
}

std::optional<Vector3> BNO055::getLinearAccelerationNoexcept() noexcept {
    return readout::linearAcceleration(*impl_);
}
Vector3 BNO055::getLinearAccelerationOrDefault() noexcept {
    return getLinearAccelerationNoexcept().value_or(Vector3{});
}
Vector3 BNO055::getLinearAcceleration() {
    return orThrow(getLinearAccelerationNoexcept(), "Failed to read linear acceleration data");
}

std::optional<Vector3> BNO055::getGravityNoexcept() noexcept {
    return readout::gravity(*impl_);
}
Vector3 BNO055::getGravityOrDefault() noexcept {
    return getGravityNoexcept().value_or(Vector3{});
}
Vector3 BNO055::getGravity() {
    return orThrow(getGravityNoexcept(), "Failed to read gravity data");
}

std::optional<Vector3> BNO055::getEulerAnglesNoexcept() noexcept {
    return readout::eulerAngles(*impl_);
}
Vector3 BNO055::getEulerAnglesOrDefault() noexcept {
    return getEulerAnglesNoexcept().value_or(Vector3{});
}
Vector3 BNO055::getEulerAngles() {
    return orThrow(getEulerAnglesNoexcept(), "Failed to read euler angles");
}

std::optional<Quaternion> BNO055::getQuaternionNoexcept() noexcept {
    return readout::quaternion(*impl_);
}
Quaternion BNO055::getQuaternionOrDefault() noexcept {
    return getQuaternionNoexcept().value_or(Quaternion{});
}
Quaternion BNO055::getQuaternion() {
    return orThrow(getQuaternionNoexcept(), "Failed to read quaternion data");
}

std::optional<std::int8_t> BNO055::getTemperatureNoexcept() noexcept {
    return readout::temperature(*impl_);
}
std::int8_t BNO055::getTemperatureOrDefault() noexcept {
    return getTemperatureNoexcept().value_or(0);
}
std::int8_t BNO055::getTemperature() {
    return orThrow(getTemperatureNoexcept(), "Failed to get temperature");
}

std::optional<BNO055::RawSensorData> BNO055::getRawSensorDataNoexcept() noexcept {
    return readout::rawSensorData(*impl_);
}
BNO055::RawSensorData BNO055::getRawSensorData() {
    return orThrow(getRawSensorDataNoexcept(), "Failed to burst-read raw sensor data");
}

std::optional<BNO055::AllData> BNO055::getAllDataNoexcept() noexcept {
    return readout::allData(*impl_);
}

}  // namespace navletlib

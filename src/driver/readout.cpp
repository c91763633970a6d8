// SPDX-License-Identifier: MIT
// Sensor readout: one register transaction per call, converted to physical
// units, in three error styles (throw, empty optional, default value).
#include "driver/readout.hpp"

#include "driver/or_throw.hpp"
#include "driver/reading_integrity.hpp"

#include <array>
#include <cstddef>
#include <optional>

namespace navletlib {

namespace {

/// Little-endian two's-complement 16-bit value at `p`.
float s16(const std::uint8_t* p) noexcept {
    // The bytes are joined unsigned first and only then reinterpreted as signed, so the top bit of
    // the high byte becomes the sign: 0xF0, 0xFF gives 0xFFF0, which is -16.
    return static_cast<float>(
        static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
}

// Needs six readable bytes at `p`: the axes sit at offsets 0, 2 and 4, low byte first.
Vector3 xyz(const std::uint8_t* p, float scale) noexcept {
    return Vector3{s16(p) * scale, s16(p + 2) * scale, s16(p + 4) * scale};
}

/// The chip delivers heading, roll, pitch; the result is (roll, pitch, heading).
Vector3 euler(const std::uint8_t* p) noexcept {
    return Vector3{s16(p + reg::EUL_ROLL) * reg::EULER_SCALE,
                   s16(p + reg::EUL_PITCH) * reg::EULER_SCALE,
                   s16(p + reg::EUL_HEADING) * reg::EULER_SCALE};
}

// Needs eight readable bytes. The four values are passed on in register order, so that order has
// to stay in step with the members of Quaternion.
Quaternion decodeQuaternion(const std::uint8_t* p) noexcept {
    return Quaternion{s16(p) * reg::QUAT_SCALE, s16(p + 2) * reg::QUAT_SCALE,
                      s16(p + 4) * reg::QUAT_SCALE, s16(p + 6) * reg::QUAT_SCALE};
}

// The WIN_ offsets count from the start of the window, so `p` must come from a burst that began at
// ACC_DATA.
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
    // One signed byte, unlike the 16-bit outputs around it, and used without a scale: 0xFB is -5.
    out.temp = static_cast<std::int8_t>(p[reg::WIN_TEMP]);
    return out;
}

// True for a length of zero as well, which is why checkedBurst tests zeroLen before it calls this.
bool allZero(const std::uint8_t* p, std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

/// How one burst is checked: the check of its bytes, whether the read-twice
/// mode applies (outputs without redundancy), whether a frozen chip is
/// watched for (the windows the readers use), and the bytes that a fusion
/// mode never gives all zero (empty: none).
struct Checking {
    // Takes effect only while the driver's own readTwice switch is on too.
    bool twice = false;
    bool watchFreeze = false;
    // An offset into the burst's buffer, not a register address; zeroOffset + zeroLen must stay
    // within the burst's length.
    std::size_t zeroOffset = 0;
    std::size_t zeroLen = 0;
    std::optional<std::size_t> temperatureAt;  // TEMP's offset, checked against the last one
};

/// One burst read of `Len` bytes from `start`, checked (core/reading_checks.hpp)
/// and decoded. A reading a check refuses is a failed read attempt: counted,
/// and read again at once, up to reg::REFUSED_READ_RETRIES times.
template <std::size_t Len, typename Check, typename Decode>
auto checkedBurst(BNO055::Impl& impl, std::uint8_t start, const Checking& how, Check check,
                  Decode decode) noexcept
    -> std::optional<decltype(decode(static_cast<const std::uint8_t*>(nullptr)))> {
    // The function is noexcept, so an exception that got past this block would end the program.
    try {
        // Taken once, ahead of the first read: each attempt is judged by the same limits.
        // readingLimits releases busMutex before it returns, so the lock is not held across the
        // reads.
        const checks::Limits limits = readingLimits(impl);
        checks::Verdict verdict = checks::Verdict::None;
        // The bound is inclusive: with 2 retries the attempts are 0, 1 and 2, three readings in
        // all. Refused readings and restarts after a freeze draw on the same allowance.
        for (int attempt = 0; attempt <= reg::REFUSED_READ_RETRIES; ++attempt) {
            std::array<std::uint8_t, Len> buf{};
            // A failed transfer gives up at once; the loop repeats only for readings that arrived
            // and were turned down.
            if (!impl.readLen(start, buf.data(), static_cast<std::uint8_t>(Len))) {
                return std::nullopt;
            }
            // The cheap tests come first, so impossibleReading is asked only when the chosen bytes
            // really are all zero. If it confirms, the call ends without another attempt.
            if (how.zeroLen != 0 && allZero(buf.data() + how.zeroOffset, how.zeroLen) &&
                impl.impossibleReading()) {
                return std::nullopt;
            }
            verdict = check(buf.data(), limits);
            // Runs only on a reading whose own bytes passed, so a refused frame never reaches the
            // temperature watch. A genuine jump is refused once and can pass on the next attempt,
            // when it is read a second time in a row.
            if (verdict == checks::Verdict::None && how.temperatureAt) {
                verdict = temperatureStep(impl, static_cast<std::int8_t>(buf[*how.temperatureAt]));
            }
            // The second transfer is spent only on a reading that has passed the other checks.
            if (verdict == checks::Verdict::None && how.twice && impl.readTwice.load()) {
                std::array<std::uint8_t, Len> again{};
                if (!impl.readLen(start, again.data(), static_cast<std::uint8_t>(Len))) {
                    return std::nullopt;
                }
                // The whole burst is compared byte for byte, so outputs the chip updated between
                // the two reads count as a difference just as a corrupted byte does.
                if (again != buf) {
                    verdict = checks::Verdict::ReadTwice;
                }
            }
            // The verdict lives outside the loop, so the last one is still there for the Warning
            // after the final attempt.
            if (verdict != checks::Verdict::None) {
                countRefused(impl, verdict);
                continue;
            }
            // Comes last so that the freeze watch sees only readings that passed the checks. The
            // call may reset the chip and restore its configuration, so it can take far longer
            // than a plain read.
            if (how.watchFreeze && frozen(impl, buf.data(), Len)) {
                continue;  // the chip was reset: read its moving outputs again
            }
            return decode(buf.data());
        }
        // Reached only when the attempts are used up. Each refusal was counted under its own
        // check, but the message names the last one: Range followed by GravityNorm logs the
        // gravity text. If the last attempt ended in a chip restart, the verdict is None and the
        // general text is logged.
        impl.log(LogLevel::Warning, refusedMessage(verdict));
    } catch (...) {
        // Locking failed or the logger threw: deliver nothing rather than
        // an unchecked reading.
    }
    return std::nullopt;
}

// Binds `output` into the two-argument check that checkedBurst expects, so one output's burst goes
// through the same loop as the large windows.
template <std::size_t Len, typename Decode>
auto single(BNO055::Impl& impl, std::uint8_t start, checks::Output output, Checking how,
            Decode decode) noexcept {
    return checkedBurst<Len>(
        impl, start, how,
        [output](const std::uint8_t* p, const checks::Limits& limits) {
            return checks::single(output, p, limits);
        },
        decode);
}

std::optional<Vector3> vector(BNO055::Impl& impl, std::uint8_t start, checks::Output output,
                              float scale, bool twice) noexcept {
    // No freeze watch and no zero test here: zero on all three axes can be a true value for these
    // vectors, such as linear acceleration at rest.
    return single<reg::VECTOR_LEN>(impl, start, output, Checking{twice, false, 0, 0, std::nullopt},
                                   [scale](const std::uint8_t* p) { return xyz(p, scale); });
}

}  // namespace

namespace readout {

std::optional<Vector3> accelerometer(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::ACC_DATA, checks::Output::Accelerometer, reg::ACCEL_SCALE, true);
}

std::optional<Vector3> magnetometer(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::MAG_DATA, checks::Output::Magnetometer, reg::MAG_SCALE, true);
}

std::optional<Vector3> gyroscope(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::GYR_DATA, checks::Output::Gyroscope, reg::GYRO_SCALE, true);
}

std::optional<Vector3> linearAcceleration(BNO055::Impl& impl) noexcept {
    return vector(impl, reg::LIA_DATA, checks::Output::LinearAcceleration, reg::ACCEL_SCALE, false);
}

// The zero test spans the whole vector, because gravity cannot vanish on all three axes at once.
std::optional<Vector3> gravity(BNO055::Impl& impl) noexcept {
    return single<reg::VECTOR_LEN>(impl, reg::GRV_DATA, checks::Output::Gravity,
                                   Checking{false, false, 0, reg::VECTOR_LEN, std::nullopt},
                                   [](const std::uint8_t* p) { return xyz(p, reg::ACCEL_SCALE); });
}

// Default checking, with no zero test: three zero angles are a valid orientation.
std::optional<Vector3> eulerAngles(BNO055::Impl& impl) noexcept {
    return single<reg::VECTOR_LEN>(impl, reg::EUL_DATA, checks::Output::Euler, Checking{}, euler);
}

// The zero test spans all four components, since a unit quaternion has at least one that is not
// zero.
std::optional<Quaternion> quaternion(BNO055::Impl& impl) noexcept {
    return single<reg::QUATERNION_LEN>(impl, reg::QUA_DATA, checks::Output::Quaternion,
                                       Checking{false, false, 0, reg::QUATERNION_LEN, std::nullopt},
                                       decodeQuaternion);
}

// The same retry scheme as checkedBurst, written out for a single register: the value's own range
// first, then the step from the last temperature.
std::optional<std::int8_t> temperature(BNO055::Impl& impl) noexcept {
    try {
        for (int attempt = 0; attempt <= reg::REFUSED_READ_RETRIES; ++attempt) {
            std::uint8_t value = 0;
            if (!impl.read8(reg::TEMP, value)) {
                return std::nullopt;
            }
            const auto celsius = static_cast<std::int8_t>(value);
            checks::Verdict verdict = checks::temperature(celsius);
            if (verdict == checks::Verdict::None) {
                verdict = temperatureStep(impl, celsius);
            }
            if (verdict == checks::Verdict::None) {
                return celsius;
            }
            // Counting is followed directly by the next read, which is what lets a real jump be
            // confirmed by a second reading.
            countRefused(impl, verdict);
        }
        impl.log(LogLevel::Warning, refusedMessage(checks::Verdict::Range));
    } catch (...) {
        // As for the bursts: nothing rather than an unchecked reading.
    }
    return std::nullopt;
}

// Raw sensor values have no fusion output beside them to be compared with, so this burst relies on
// the second read when that mode is on. It also feeds the freeze watch.
std::optional<BNO055::RawSensorData> rawSensorData(BNO055::Impl& impl) noexcept {
    return checkedBurst<reg::RAW_WINDOW_LEN>(impl, reg::ACC_DATA,
                                             Checking{true, true, 0, 0, std::nullopt},
                                             checks::rawTriple, rawTriple);
}

// The zero test covers only the quaternion's bytes inside the window, so zeros in other outputs do
// not trigger it.
std::optional<BNO055::AllData> allData(BNO055::Impl& impl) noexcept {
    // In read-twice mode the window is read twice in the fusion modes too:
    // the gyroscope and magnetometer have nothing else to be checked against.
    return checkedBurst<reg::ALL_WINDOW_LEN>(
        impl, reg::ACC_DATA, Checking{true, true, reg::WIN_QUA, reg::QUATERNION_LEN, reg::WIN_TEMP},
        checks::allData, decodeAllData);
}

}  // namespace readout

// The Noexcept form does the reading; the default and throwing forms below go through it, so each
// public call makes one readout call. The other getters follow the same pattern.
std::optional<Vector3> BNO055::getAccelerometerNoexcept() noexcept {
    return readout::accelerometer(*impl_);
}
// A failed read comes back as a default Vector3, which the caller cannot tell from a measured one
// of the same value.
Vector3 BNO055::getAccelerometerOrDefault() noexcept {
    return getAccelerometerNoexcept().value_or(Vector3{});
}
// The IMUError carries this one text whether the transfer failed or the checks refused the
// reading; the log holds the reason for a refusal.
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
// 0 is also a valid temperature in °C, so callers that must notice a failure need one of the other
// two forms.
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

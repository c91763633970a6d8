// SPDX-License-Identifier: MIT
// Value types and enumerations shared by every part of navletlib.
//
// All value types are plain aggregates with public fields; they own no
// resources and are copied freely. Floating-point fields are IEEE single
// precision.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "navletlib/export.hpp"

namespace navletlib {

/// A triple of floats. The unit depends on the operation that produced it.
/// For Euler angles: x = roll, y = pitch, z = heading (or yaw); which roll,
/// pitch and heading depends on the source (see toEulerDegrees).
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// Orientation as a unit quaternion. A default-constructed value is the
/// identity rotation (w = 1).
struct Quaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// The four calibration levels reported by the chip, each 0 (not calibrated)
/// to 3 (fully calibrated).
struct NAVLET_API CalibrationStatus {
    std::uint8_t sys = 0;
    std::uint8_t gyro = 0;
    std::uint8_t accel = 0;
    std::uint8_t mag = 0;

    /// True exactly when all four levels equal 3 (a level above 3 is not
    /// "fully calibrated").
    bool isFullyCalibrated() const noexcept;
};

/// The chip's calibration offsets and radii in raw register units; the
/// structured form of the 22-byte offset block (registers 0x55 to 0x6A).
struct Offsets {
    std::int16_t accel_offset_x = 0;
    std::int16_t accel_offset_y = 0;
    std::int16_t accel_offset_z = 0;
    std::int16_t mag_offset_x = 0;
    std::int16_t mag_offset_y = 0;
    std::int16_t mag_offset_z = 0;
    std::int16_t gyro_offset_x = 0;
    std::int16_t gyro_offset_y = 0;
    std::int16_t gyro_offset_z = 0;
    std::int16_t accel_radius = 0;
    std::int16_t mag_radius = 0;
};

/// Snapshot of a device's failure counters. The counters are never reset and
/// wrap around at 2^32.
struct Diagnostics {
    std::uint32_t write_failures = 0;      ///< failed register-write attempts
    std::uint32_t read_failures = 0;       ///< failed register-read attempts
    std::uint32_t reconnect_attempts = 0;  ///< reconnections started
    /// Times the chip was found out of the recorded mode (it restarted on its
    /// own, after a brown-out or a watchdog reset) and its configuration was
    /// written again. Noticed by the running readers about once a second, and
    /// at once when a fusion mode delivers an all-zero quaternion or gravity.
    std::uint32_t unexpected_resets = 0;
};

/// Readings refused by each check (see LinkHealth), by the check that
/// refused them.
struct RefusedReadings {
    std::uint32_t range = 0;                ///< a value the chip cannot give in its range and units
    std::uint32_t quaternion_norm = 0;      ///< a quaternion not of unit length
    std::uint32_t gravity_norm = 0;         ///< a gravity vector not 1 g long
    std::uint32_t accel_sum = 0;            ///< accelerometer ≠ linear acceleration + gravity
    std::uint32_t gravity_orientation = 0;  ///< gravity and quaternion of different tilts
    std::uint32_t euler_orientation = 0;    ///< Euler angles and quaternion disagree
    std::uint32_t read_twice = 0;           ///< two reads of one sample differ (read-twice mode)
    constexpr std::uint32_t total() const noexcept {
        return range + quaternion_norm + gravity_norm + accel_sum + gravity_orientation +
               euler_orientation + read_twice;
    }
};

/// How a polling reader keeps its pace, over its last (up to 512) intervals
/// between deliveries; zeros when it has not delivered twice.
struct ReaderPace {
    bool running = false;
    std::uint64_t readings = 0;    ///< readings delivered since it was started
    double rate_hz = 0;            ///< achieved rate
    double interval_median_s = 0;  ///< median interval between deliveries
    double interval_p99_s = 0;     ///< 99th percentile of the intervals
};

/// The link's health in numbers, beside Diagnostics: what the bus carried,
/// what the library did about it, and how the polling readers keep their
/// pace. Counters are never reset.
struct LinkHealth {
    std::uint64_t transactions = 0;  ///< register transactions attempted on the bus
    /// Attempts that failed or whose reading was refused; each was made
    /// again, or the operation gave up (read_failures + write_failures +
    /// refused.total()).
    std::uint32_t retries = 0;
    /// Readings read without fault but refused by a check: each counts as a
    /// failed read attempt (Diagnostics::read_failures) and is read again.
    RefusedReadings refused;
    std::uint32_t freezes = 0;        ///< times the outputs were found frozen and the chip reset
    std::uint32_t reconnections = 0;  ///< reconnections started (Diagnostics::reconnect_attempts)
    ReaderPace all_data_reader;
    ReaderPace raw_reader;
};

/// The identities and revisions the chip reports (page 0, 0x00 to 0x06).
struct ChipInfo {
    std::uint8_t chip_id = 0;       ///< 0xA0 for a BNO055
    std::uint8_t accel_id = 0;      ///< 0xFB
    std::uint8_t mag_id = 0;        ///< 0x32
    std::uint8_t gyro_id = 0;       ///< 0x0F
    std::uint16_t sw_revision = 0;  ///< firmware revision, 0x05 high byte, 0x04 low byte
    std::uint8_t bootloader_revision = 0;
};

/// Outcome of the chip's self-test (ST_RESULT): true for a part that passed.
struct SelfTestResult {
    bool accel = false;
    bool mag = false;
    bool gyro = false;
    bool mcu = false;  ///< the microcontroller
    constexpr bool allPassed() const noexcept { return accel && mag && gyro && mcu; }
};

/// What the chip is doing (SYS_STATUS). Values beyond 6 are kept as read.
enum class SystemStatus : std::uint8_t {
    Idle = 0,
    SystemError = 1,
    InitializingPeripherals = 2,
    SystemInitialization = 3,
    ExecutingSelfTest = 4,
    FusionRunning = 5,
    RunningWithoutFusion = 6,
};

/// The chip's error code (SYS_ERR). Values beyond 10 are kept as read.
enum class SystemError : std::uint8_t {
    NoError = 0,
    PeripheralInitialization = 1,
    SystemInitialization = 2,
    SelfTestFailed = 3,
    RegisterValueOutOfRange = 4,
    RegisterAddressOutOfRange = 5,
    RegisterWrite = 6,
    LowPowerModeNotAvailable = 7,
    AccelPowerModeNotAvailable = 8,
    FusionConfiguration = 9,
    SensorConfiguration = 10,
};

/// The chip's 16-byte unique identifier (page 1, 0x50 to 0x5F, in address order).
using UniqueId = std::array<std::uint8_t, 16>;

/// A short English description ("fusion running", "self-test failed"), or
/// "unknown" for a value the chip does not define.
NAVLET_API std::string_view toString(SystemStatus status) noexcept;
NAVLET_API std::string_view toString(SystemError error) noexcept;

/// Thrown by the throwing getters; what() returns the message unchanged.
class NAVLET_API IMUError : public std::runtime_error {
public:
    explicit IMUError(const std::string& message);
    explicit IMUError(const char* message);
};

/// Severity of a log message. The library emits Info, Warning and Error only.
enum class LogLevel : std::uint8_t {
    Info = 1,
    Warning = 2,
    Error = 3,
};

/// Operating modes; the values are the codes written to OPR_MODE.
enum class OpMode : std::uint8_t {
    Config = 0,
    AccOnly = 1,
    MagOnly = 2,
    GyroOnly = 3,
    AccMag = 4,
    AccGyro = 5,
    MagGyro = 6,
    AMG = 7,
    IMUPlus = 8,
    Compass = 9,
    M4G = 10,
    NDOF_FMC_Off = 11,
    NDOF = 12,
};

/// Board placement P0..P7 as the AXIS_MAP_CONFIG value. Several placements
/// share a value, so a value read back cannot be mapped to one name.
enum class AxisMapConfig : std::uint8_t {
    P0 = 0x21,
    P1 = 0x24,
    P2 = 0x24,
    P3 = 0x21,
    P4 = 0x24,
    P5 = 0x21,
    P6 = 0x21,
    P7 = 0x24,
};

/// Board placement P0..P7 as the AXIS_MAP_SIGN value. Apply together with the
/// AxisMapConfig of the same name.
enum class AxisMapSign : std::uint8_t {
    P0 = 0x04,
    P1 = 0x00,
    P2 = 0x06,
    P3 = 0x02,
    P4 = 0x03,
    P5 = 0x01,
    P6 = 0x07,
    P7 = 0x05,
};

/// Data-ready sources that can raise the chip's INT pin, as bits of the
/// mask BNO055::setDataReadyInterrupts takes (the chip's INT_EN / INT_MSK
/// bits). Combine them with |.
inline constexpr std::uint8_t DATA_READY_ACCEL = 0x01;  ///< accelerometer / fusion data, ~100 Hz
inline constexpr std::uint8_t DATA_READY_MAG = 0x02;    ///< magnetometer data, ~20 Hz
inline constexpr std::uint8_t DATA_READY_GYRO = 0x10;   ///< gyroscope data (newer firmware)
inline constexpr std::uint8_t DATA_READY_ALL = DATA_READY_ACCEL | DATA_READY_MAG | DATA_READY_GYRO;

// --- The sensors' own settings (register page 1) ----------------------------------
//
// Each enumeration's values are the bit-field codes the chip holds. A value
// read back from the chip that the chip does not define is kept as read.
// In the fusion modes (IMUPlus, Compass, M4G, NDOF_FMC_Off, NDOF) the chip's
// fusion sets the sensors it uses itself: a setting takes effect in the
// non-fusion modes (AccOnly to AMG).

/// Accelerometer range, ACC_Config bits 0-1.
enum class AccelRange : std::uint8_t { G2 = 0, G4 = 1, G8 = 2, G16 = 3 };
/// Accelerometer low-pass bandwidth in Hz, ACC_Config bits 2-4.
enum class AccelBandwidth : std::uint8_t {
    Hz7_81 = 0,
    Hz15_63 = 1,
    Hz31_25 = 2,
    Hz62_5 = 3,
    Hz125 = 4,
    Hz250 = 5,
    Hz500 = 6,
    Hz1000 = 7,
};
/// Accelerometer power mode, ACC_Config bits 5-7.
enum class AccelPowerMode : std::uint8_t {
    Normal = 0,
    Suspend = 1,
    LowPower1 = 2,
    Standby = 3,
    LowPower2 = 4,
    DeepSuspend = 5,
};
/// Accelerometer settings (ACC_Config, page 1, 0x08); the defaults are the
/// chip's power-on values.
struct AccelConfig {
    AccelRange range = AccelRange::G4;
    AccelBandwidth bandwidth = AccelBandwidth::Hz62_5;
    AccelPowerMode power_mode = AccelPowerMode::Normal;
    bool operator==(const AccelConfig&) const = default;
};

/// Gyroscope range in °/s, GYR_Config_0 bits 0-2.
enum class GyroRange : std::uint8_t {
    Dps2000 = 0,
    Dps1000 = 1,
    Dps500 = 2,
    Dps250 = 3,
    Dps125 = 4
};
/// Gyroscope low-pass bandwidth in Hz, GYR_Config_0 bits 3-5 (not in
/// ascending order: the chip's codes).
enum class GyroBandwidth : std::uint8_t {
    Hz523 = 0,
    Hz230 = 1,
    Hz116 = 2,
    Hz47 = 3,
    Hz23 = 4,
    Hz12 = 5,
    Hz64 = 6,
    Hz32 = 7,
};
/// Gyroscope power mode, GYR_Config_1 bits 0-2.
enum class GyroPowerMode : std::uint8_t {
    Normal = 0,
    FastPowerUp = 1,
    DeepSuspend = 2,
    Suspend = 3,
    AdvancedPowerSave = 4,
};
/// Gyroscope settings (GYR_Config_0 and GYR_Config_1, page 1, 0x0A and
/// 0x0B); the defaults are the chip's power-on values.
struct GyroConfig {
    GyroRange range = GyroRange::Dps2000;
    GyroBandwidth bandwidth = GyroBandwidth::Hz32;
    GyroPowerMode power_mode = GyroPowerMode::Normal;
    bool operator==(const GyroConfig&) const = default;
};

/// Magnetometer output data rate in Hz, MAG_Config bits 0-2.
enum class MagDataRate : std::uint8_t {
    Hz2 = 0,
    Hz6 = 1,
    Hz8 = 2,
    Hz10 = 3,
    Hz15 = 4,
    Hz20 = 5,
    Hz25 = 6,
    Hz30 = 7,
};
/// Magnetometer operation mode, MAG_Config bits 3-4.
enum class MagOperationMode : std::uint8_t {
    LowPower = 0,
    Regular = 1,
    EnhancedRegular = 2,
    HighAccuracy = 3,
};
/// Magnetometer power mode, MAG_Config bits 5-6.
enum class MagPowerMode : std::uint8_t { Normal = 0, Sleep = 1, Suspend = 2, Force = 3 };
/// Magnetometer settings (MAG_Config, page 1, 0x09); the defaults are the
/// chip's power-on values.
struct MagConfig {
    MagDataRate data_rate = MagDataRate::Hz10;
    MagOperationMode operation_mode = MagOperationMode::Regular;
    MagPowerMode power_mode = MagPowerMode::Force;
    bool operator==(const MagConfig&) const = default;
};

// --- Motion events (register page 1, raised on the INT pin) -------------------------
//
// Thresholds are given in mg and °/s, durations in ms, seconds or samples, and
// converted to the chip's codes with the scale of the sensor's range (see
// BNO055::setAnyMotion for the scales). Axes are the sensor's own, before the
// axis placement (AXIS_MAP_CONFIG / AXIS_MAP_SIGN) is applied.

/// The chip's motion events; each value is the event's bit number in
/// INT_STA, INT_EN and INT_MSK.
enum class MotionEvent : std::uint8_t {
    GyroAnyMotion = 2,   ///< the angular rate changes faster than a threshold
    GyroHighRate = 3,    ///< the angular rate exceeds a threshold
    AccelHighG = 5,      ///< the acceleration exceeds a threshold
    AccelAnyMotion = 6,  ///< the acceleration changes faster than a threshold
    AccelNoMotion = 7,   ///< no-motion (or slow-motion, see NoMotionConfig)
};

/// The sensor axes an event watches.
struct MotionAxes {
    bool x = true;
    bool y = true;
    bool z = true;
    bool operator==(const MotionAxes&) const = default;
};

/// Accelerometer any-motion: the slope between two successive samples
/// exceeds `threshold_mg` on a watched axis for `duration_samples` (1 to 4)
/// samples in a row. The chip shares the axes with no-motion.
struct AnyMotionConfig {
    double threshold_mg = 80;
    std::uint8_t duration_samples = 4;
    MotionAxes axes;
    bool operator==(const AnyMotionConfig&) const = default;
};

/// Which event ACC_NM_SET selects for the no-/slow-motion interrupt.
enum class NoMotionKind : std::uint8_t { SlowMotion = 0, NoMotion = 1 };

/// Accelerometer no-motion: the slope stays below `threshold_mg` on every
/// watched axis for `duration` seconds (1 to 16, 20 to 80 in steps of 4,
/// 88 to 336 in steps of 8). Slow-motion: the slope exceeds `threshold_mg`
/// for `duration` samples in a row (1 to 4). The chip shares the axes with
/// any-motion.
struct NoMotionConfig {
    NoMotionKind kind = NoMotionKind::NoMotion;
    double threshold_mg = 40;
    std::uint16_t duration = 5;
    MotionAxes axes;
    bool operator==(const NoMotionConfig&) const = default;
};

/// Accelerometer high-g: |acceleration| on a watched axis exceeds
/// `threshold_mg` for `duration_ms` (2 to 512 ms in steps of 2).
struct HighGConfig {
    double threshold_mg = 3000;
    double duration_ms = 32;
    MotionAxes axes;
    bool operator==(const HighGConfig&) const = default;
};

/// Gyroscope any-motion: the slope of the angular rate exceeds
/// `threshold_dps` on a watched axis for `slope_samples` samples in a row
/// (4, 8, 12 or 16); `awake_samples` (8, 16, 32 or 64) is how long the chip
/// stays awake after it.
struct GyroAnyMotionConfig {
    double threshold_dps = 4;
    std::uint8_t slope_samples = 4;
    std::uint8_t awake_samples = 8;
    MotionAxes axes;
    bool operator==(const GyroAnyMotionConfig&) const = default;
};

/// Gyroscope high-rate on one axis: |angular rate| exceeds `threshold_dps`
/// for `duration_ms` (2.5 to 640 ms in steps of 2.5).
struct GyroHighRateAxis {
    double threshold_dps = 500;
    double duration_ms = 50;
    bool operator==(const GyroHighRateAxis&) const = default;
};

/// Gyroscope high-rate: a threshold and duration per axis, and the axes
/// watched.
struct GyroHighRateConfig {
    GyroHighRateAxis x, y, z;
    MotionAxes axes;
    bool operator==(const GyroHighRateConfig&) const = default;
};

/// Euler angles in degrees from a quaternion: x = roll in (-180, 180],
/// y = pitch in [-90, 90], z = yaw in [0, 360). Computed in single precision;
/// the input is not normalised first. Needs no device.
///
/// Convention: z-y-x with the right-hand rule, q = Rz(yaw) · Ry(pitch) ·
/// Rx(roll). The yaw turns about z, counter-clockwise seen from +z, then the
/// pitch about the turned y axis, then the roll about the twice-turned x axis.
/// A yaw that would round to 360 is 0.
///
/// This is not the chip's convention (BNO055::getEulerAngles, AllData::euler):
/// there the roll turns about y, the pitch about x and the heading clockwise.
/// For one orientation, toEulerDegrees(getQuaternion()) gives x = the chip's
/// pitch, y = the chip's roll and z = 360 - the chip's heading (0 for a
/// heading of 0), in degrees: the chip's roll 10, pitch 20, heading 30 is
/// (20, 10, 330) here. Use one of the two, not parts of both.
NAVLET_API Vector3 toEulerDegrees(const Quaternion& q) noexcept;

}  // namespace navletlib

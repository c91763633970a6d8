// SPDX-License-Identifier: MIT
// Everything the C interface converts between the C records and the class
// library's values, in one place: the checks that the mirrored records keep
// the same layout, the converters (toC out of the library, fromC into it),
// and the adapters that hand the library's callbacks to C callbacks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "navlet.h"
#include "navletlib/bno055.hpp"

namespace navletcapi {

using navletlib::BNO055;

// ---- Layout checks: these C records are field-for-field copies of the class
// library's types, so a reading or a setting may be copied as a whole.

#define NAVLET_SAME_FIELD(C, Cpp, field)                                                      \
    static_assert(                                                                            \
        offsetof(C, field) == offsetof(Cpp, field) && sizeof(C::field) == sizeof(Cpp::field), \
        #C "." #field " does not mirror " #Cpp)

static_assert(sizeof(bno055_vector3) == 12 && sizeof(bno055_vector3) == sizeof(navletlib::Vector3));
NAVLET_SAME_FIELD(bno055_vector3, navletlib::Vector3, x);
NAVLET_SAME_FIELD(bno055_vector3, navletlib::Vector3, y);
NAVLET_SAME_FIELD(bno055_vector3, navletlib::Vector3, z);
static_assert(sizeof(bno055_quaternion) == 16 &&
              sizeof(bno055_quaternion) == sizeof(navletlib::Quaternion));
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, w);
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, x);
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, y);
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, z);
static_assert(sizeof(bno055_calibration_status) == 4 &&
              sizeof(bno055_calibration_status) == sizeof(navletlib::CalibrationStatus));
NAVLET_SAME_FIELD(bno055_calibration_status, navletlib::CalibrationStatus, sys);
NAVLET_SAME_FIELD(bno055_calibration_status, navletlib::CalibrationStatus, gyro);
NAVLET_SAME_FIELD(bno055_calibration_status, navletlib::CalibrationStatus, accel);
NAVLET_SAME_FIELD(bno055_calibration_status, navletlib::CalibrationStatus, mag);
static_assert(sizeof(bno055_diagnostics) == 16 &&
              sizeof(bno055_diagnostics) == sizeof(navletlib::Diagnostics));
NAVLET_SAME_FIELD(bno055_diagnostics, navletlib::Diagnostics, write_failures);
NAVLET_SAME_FIELD(bno055_diagnostics, navletlib::Diagnostics, read_failures);
NAVLET_SAME_FIELD(bno055_diagnostics, navletlib::Diagnostics, reconnect_attempts);
NAVLET_SAME_FIELD(bno055_diagnostics, navletlib::Diagnostics, unexpected_resets);
static_assert(sizeof(bno055_raw_sensor_data) == 36 &&
              sizeof(bno055_raw_sensor_data) == sizeof(BNO055::RawSensorData));
NAVLET_SAME_FIELD(bno055_raw_sensor_data, BNO055::RawSensorData, accel);
NAVLET_SAME_FIELD(bno055_raw_sensor_data, BNO055::RawSensorData, mag);
NAVLET_SAME_FIELD(bno055_raw_sensor_data, BNO055::RawSensorData, gyro);
static_assert(sizeof(bno055_all_data) == sizeof(BNO055::AllData));
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, accel);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, mag);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, gyro);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, euler);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, linear_accel);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, gravity);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, quat);
NAVLET_SAME_FIELD(bno055_all_data, BNO055::AllData, temp);
static_assert(sizeof(bno055_chip_info) == 8 &&
              sizeof(bno055_chip_info) == sizeof(navletlib::ChipInfo));
NAVLET_SAME_FIELD(bno055_chip_info, navletlib::ChipInfo, chip_id);
NAVLET_SAME_FIELD(bno055_chip_info, navletlib::ChipInfo, accel_id);
NAVLET_SAME_FIELD(bno055_chip_info, navletlib::ChipInfo, mag_id);
NAVLET_SAME_FIELD(bno055_chip_info, navletlib::ChipInfo, gyro_id);
NAVLET_SAME_FIELD(bno055_chip_info, navletlib::ChipInfo, sw_revision);
NAVLET_SAME_FIELD(bno055_chip_info, navletlib::ChipInfo, bootloader_revision);
static_assert(sizeof(bno055_self_test_result) == 4 &&
              sizeof(bno055_self_test_result) == sizeof(navletlib::SelfTestResult));
NAVLET_SAME_FIELD(bno055_self_test_result, navletlib::SelfTestResult, accel);
NAVLET_SAME_FIELD(bno055_self_test_result, navletlib::SelfTestResult, mag);
NAVLET_SAME_FIELD(bno055_self_test_result, navletlib::SelfTestResult, gyro);
NAVLET_SAME_FIELD(bno055_self_test_result, navletlib::SelfTestResult, mcu);
static_assert(sizeof(bno055_system_status) == sizeof(navletlib::SystemStatus) &&
              sizeof(bno055_system_error) == sizeof(navletlib::SystemError));
static_assert(sizeof(bno055_unique_id) == std::tuple_size_v<navletlib::UniqueId>);
static_assert(sizeof(bno055_accel_config) == sizeof(navletlib::AccelConfig));
NAVLET_SAME_FIELD(bno055_accel_config, navletlib::AccelConfig, range);
NAVLET_SAME_FIELD(bno055_accel_config, navletlib::AccelConfig, bandwidth);
NAVLET_SAME_FIELD(bno055_accel_config, navletlib::AccelConfig, power_mode);
static_assert(sizeof(bno055_gyro_config) == sizeof(navletlib::GyroConfig));
NAVLET_SAME_FIELD(bno055_gyro_config, navletlib::GyroConfig, range);
NAVLET_SAME_FIELD(bno055_gyro_config, navletlib::GyroConfig, bandwidth);
NAVLET_SAME_FIELD(bno055_gyro_config, navletlib::GyroConfig, power_mode);
static_assert(sizeof(bno055_mag_config) == sizeof(navletlib::MagConfig));
NAVLET_SAME_FIELD(bno055_mag_config, navletlib::MagConfig, data_rate);
NAVLET_SAME_FIELD(bno055_mag_config, navletlib::MagConfig, operation_mode);
NAVLET_SAME_FIELD(bno055_mag_config, navletlib::MagConfig, power_mode);
static_assert(sizeof(bno055_offsets) == sizeof(navletlib::Offsets));
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, accel_offset_x);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, accel_offset_y);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, accel_offset_z);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, mag_offset_x);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, mag_offset_y);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, mag_offset_z);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, gyro_offset_x);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, gyro_offset_y);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, gyro_offset_z);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, accel_radius);
NAVLET_SAME_FIELD(bno055_offsets, navletlib::Offsets, mag_radius);
static_assert(BNO055_OFFSET_BLOCK_SIZE == std::tuple_size_v<BNO055::OffsetBlock>);
#undef NAVLET_SAME_FIELD

static_assert(BNO055_LOG_INFO == static_cast<int>(navletlib::LogLevel::Info) &&
              BNO055_LOG_WARNING == static_cast<int>(navletlib::LogLevel::Warning) &&
              BNO055_LOG_ERROR == static_cast<int>(navletlib::LogLevel::Error));

// ---- Out of the library (toC).

inline bno055_vector3 toC(const navletlib::Vector3& v) noexcept {
    return {v.x, v.y, v.z};
}
inline bno055_quaternion toC(const navletlib::Quaternion& q) noexcept {
    return {q.w, q.x, q.y, q.z};
}
inline bno055_raw_sensor_data toC(const BNO055::RawSensorData& d) noexcept {
    return {toC(d.accel), toC(d.mag), toC(d.gyro)};
}
inline bno055_all_data toC(const BNO055::AllData& d) noexcept {
    return {toC(d.accel),        toC(d.mag),     toC(d.gyro), toC(d.euler),
            toC(d.linear_accel), toC(d.gravity), toC(d.quat), d.temp};
}
inline std::int8_t toC(std::int8_t temperature) noexcept {
    return temperature;
}
inline bno055_calibration_status toC(const navletlib::CalibrationStatus& s) noexcept {
    return {s.sys, s.gyro, s.accel, s.mag};
}
inline bno055_diagnostics toC(const navletlib::Diagnostics& d) noexcept {
    return {d.write_failures, d.read_failures, d.reconnect_attempts, d.unexpected_resets};
}
inline bno055_reader_pace toC(const navletlib::ReaderPace& p) noexcept {
    return {p.running, p.readings, p.rate_hz, p.interval_median_s, p.interval_p99_s};
}
inline bno055_link_health toC(const navletlib::LinkHealth& h) noexcept {
    const navletlib::RefusedReadings& r = h.refused;
    return {h.transactions,
            h.retries,
            {r.range, r.quaternion_norm, r.gravity_norm, r.accel_sum, r.gravity_orientation,
             r.euler_orientation, r.read_twice},
            h.freezes,
            h.reconnections,
            toC(h.all_data_reader),
            toC(h.raw_reader)};
}
inline bno055_chip_info toC(const navletlib::ChipInfo& i) noexcept {
    return {i.chip_id, i.accel_id, i.mag_id, i.gyro_id, i.sw_revision, i.bootloader_revision};
}
inline bno055_self_test_result toC(const navletlib::SelfTestResult& r) noexcept {
    return {r.accel, r.mag, r.gyro, r.mcu};
}
inline std::uint8_t toC(navletlib::SystemStatus s) noexcept {
    return static_cast<std::uint8_t>(s);
}
inline std::uint8_t toC(navletlib::SystemError e) noexcept {
    return static_cast<std::uint8_t>(e);
}
inline int toC(navletlib::OpMode mode) noexcept {
    return static_cast<int>(static_cast<std::uint8_t>(mode));
}
inline bno055_unique_id toC(const navletlib::UniqueId& id) noexcept {
    bno055_unique_id out{};
    std::memcpy(out.bytes, id.data(), sizeof out.bytes);
    return out;
}
inline bno055_offsets toC(const navletlib::Offsets& o) noexcept {
    bno055_offsets out{};
    std::memcpy(&out, &o, sizeof out);
    return out;
}
inline bno055_accel_config toC(const navletlib::AccelConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.range), static_cast<std::uint8_t>(c.bandwidth),
            static_cast<std::uint8_t>(c.power_mode)};
}
inline bno055_gyro_config toC(const navletlib::GyroConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.range), static_cast<std::uint8_t>(c.bandwidth),
            static_cast<std::uint8_t>(c.power_mode)};
}
inline bno055_mag_config toC(const navletlib::MagConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.data_rate), static_cast<std::uint8_t>(c.operation_mode),
            static_cast<std::uint8_t>(c.power_mode)};
}
inline bno055_motion_axes toC(const navletlib::MotionAxes& a) noexcept {
    return {a.x, a.y, a.z};
}
inline bno055_any_motion_config toC(const navletlib::AnyMotionConfig& c) noexcept {
    return {c.threshold_mg, c.duration_samples, toC(c.axes)};
}
inline bno055_no_motion_config toC(const navletlib::NoMotionConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.kind), c.threshold_mg, c.duration, toC(c.axes)};
}
inline bno055_high_g_config toC(const navletlib::HighGConfig& c) noexcept {
    return {c.threshold_mg, c.duration_ms, toC(c.axes)};
}
inline bno055_gyro_any_motion_config toC(const navletlib::GyroAnyMotionConfig& c) noexcept {
    return {c.threshold_dps, c.slope_samples, c.awake_samples, toC(c.axes)};
}
inline bno055_gyro_high_rate_axis toC(const navletlib::GyroHighRateAxis& a) noexcept {
    return {a.threshold_dps, a.duration_ms};
}
inline bno055_gyro_high_rate_config toC(const navletlib::GyroHighRateConfig& c) noexcept {
    return {toC(c.x), toC(c.y), toC(c.z), toC(c.axes)};
}

/// A text into a caller's buffer as snprintf does: at most `size` - 1 bytes
/// and a terminating zero (nothing for a null buffer or a size of 0); the
/// whole text's length is returned.
inline std::size_t textToC(std::string_view text, char* buffer, std::size_t size) noexcept {
    if (buffer != nullptr && size > 0) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

// ---- Into the library (fromC).

/// The records whose layout is checked above, copied as a whole: every byte
/// a C caller can put into a field is a value of the field's enumeration.
template <typename Cpp, typename CRecord>
Cpp mirrored(const CRecord& record) noexcept {
    static_assert(sizeof(Cpp) == sizeof(CRecord) && std::is_trivially_copyable_v<Cpp>);
    Cpp value;
    std::memcpy(static_cast<void*>(&value), &record, sizeof value);
    return value;
}
inline navletlib::AccelConfig fromC(const bno055_accel_config& c) noexcept {
    return mirrored<navletlib::AccelConfig>(c);
}
inline navletlib::GyroConfig fromC(const bno055_gyro_config& c) noexcept {
    return mirrored<navletlib::GyroConfig>(c);
}
inline navletlib::MagConfig fromC(const bno055_mag_config& c) noexcept {
    return mirrored<navletlib::MagConfig>(c);
}
inline navletlib::Offsets fromC(const bno055_offsets& o) noexcept {
    return mirrored<navletlib::Offsets>(o);
}
inline navletlib::MotionAxes fromC(const bno055_motion_axes& a) noexcept {
    return {a.x, a.y, a.z};
}
inline navletlib::AnyMotionConfig fromC(const bno055_any_motion_config& c) noexcept {
    return {c.threshold_mg, c.duration_samples, fromC(c.axes)};
}
inline navletlib::NoMotionConfig fromC(const bno055_no_motion_config& c) noexcept {
    return {static_cast<navletlib::NoMotionKind>(c.kind), c.threshold_mg, c.duration,
            fromC(c.axes)};
}
inline navletlib::HighGConfig fromC(const bno055_high_g_config& c) noexcept {
    return {c.threshold_mg, c.duration_ms, fromC(c.axes)};
}
inline navletlib::GyroAnyMotionConfig fromC(const bno055_gyro_any_motion_config& c) noexcept {
    return {c.threshold_dps, c.slope_samples, c.awake_samples, fromC(c.axes)};
}
inline navletlib::GyroHighRateAxis fromC(const bno055_gyro_high_rate_axis& a) noexcept {
    return {a.threshold_dps, a.duration_ms};
}
inline navletlib::GyroHighRateConfig fromC(const bno055_gyro_high_rate_config& c) noexcept {
    return {fromC(c.x), fromC(c.y), fromC(c.z), fromC(c.axes)};
}

/// A C string as a view; the callers have checked it for null.
inline std::string_view fromC(const char* text) noexcept {
    return std::string_view(text, std::strlen(text));
}

/// The mode code as the byte OPR_MODE receives; an int outside 0..255 keeps
/// its low byte instead of becoming an enumeration value that cannot exist.
inline navletlib::OpMode modeFromC(int mode) noexcept {
    return static_cast<navletlib::OpMode>(static_cast<std::uint8_t>(mode & 0xFF));
}

/// A BNO055_MOTION_* number: a bit of INT_EN, 0 to 7. The library refuses
/// the bits that are no motion event; a number beyond the byte is refused
/// here, so that it cannot wrap onto one.
inline std::optional<navletlib::MotionEvent> motionEventFromC(int event) noexcept {
    if (event < 0 || event > 7) {
        return std::nullopt;
    }
    return static_cast<navletlib::MotionEvent>(event);
}

// ---- Callback adapters: the library's callbacks handed to C callbacks.

/// A reader's reading: copied into a C record local to the call, whose
/// address the C callback gets with its user data (and the time stamp, for
/// the timed forms). Serves the polling and the interrupt-driven readers.
template <typename CCallback>
struct DeliverReading {
    CCallback callback;
    void* userData;
    template <typename Reading>
    void operator()(const Reading& reading) const {
        const auto copy = toC(reading);
        callback(&copy, userData);
    }
    template <typename Reading>
    void operator()(const Reading& reading, std::int64_t timestampNs) const {
        const auto copy = toC(reading);
        callback(&copy, timestampNs, userData);
    }
};

/// A motion event: its BNO055_MOTION_* number and time stamp.
struct DeliverMotionEvent {
    bno055_motion_event_callback callback;
    void* userData;
    void operator()(navletlib::MotionEvent event, std::int64_t timestampNs) const {
        callback(static_cast<int>(event), timestampNs, userData);
    }
};

/// A log message: its level and a terminated copy of its text for the call.
struct DeliverLogMessage {
    bno055_log_callback callback;
    void* userData;
    void operator()(navletlib::LogLevel level, std::string_view text) const {
        const std::string message(text);
        callback(static_cast<int>(level), message.c_str(), userData);
    }
};

}  // namespace navletcapi

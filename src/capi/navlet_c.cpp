// The C interface over the class library. Every entry point keeps exceptions
// away from the C caller.
#include "navlet.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "capi/handle.hpp"
#include "navletlib/bno055.hpp"

using navletlib::BNO055;

namespace {

// The C records are field-for-field copies of the class library's types.
#define NAVLET_SAME_FIELD(C, Cpp, field)                                                      \
    static_assert(                                                                            \
        offsetof(C, field) == offsetof(Cpp, field) && sizeof(C::field) == sizeof(Cpp::field), \
        #C "." #field " does not mirror " #Cpp)

// Total size and per-field offsets are both checked. The offsets are compared by name, so swapping
// x and y on one side alone stops the build even though the size stays 12.
static_assert(sizeof(bno055_vector3) == 12 && sizeof(bno055_vector3) == sizeof(navletlib::Vector3));
NAVLET_SAME_FIELD(bno055_vector3, navletlib::Vector3, x);
NAVLET_SAME_FIELD(bno055_vector3, navletlib::Vector3, y);
NAVLET_SAME_FIELD(bno055_vector3, navletlib::Vector3, z);
// The asserts compare the two records with each other, not with the order toC lists its values in.
// If w and x traded places in both records, these lines would still pass while toC put w into x.
static_assert(sizeof(bno055_quaternion) == 16 &&
              sizeof(bno055_quaternion) == sizeof(navletlib::Quaternion));
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, w);
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, x);
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, y);
NAVLET_SAME_FIELD(bno055_quaternion, navletlib::Quaternion, z);
// Four fields in four bytes leave exactly one byte for each, with no padding.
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
// Three vectors of 12 bytes make 36. The layout inside each vector is covered by the Vector3
// checks above.
static_assert(sizeof(bno055_raw_sensor_data) == 36 &&
              sizeof(bno055_raw_sensor_data) == sizeof(BNO055::RawSensorData));
NAVLET_SAME_FIELD(bno055_raw_sensor_data, BNO055::RawSensorData, accel);
NAVLET_SAME_FIELD(bno055_raw_sensor_data, BNO055::RawSensorData, mag);
NAVLET_SAME_FIELD(bno055_raw_sensor_data, BNO055::RawSensorData, gyro);
// Six fields share eight bytes, so the other two bytes are wider fields or padding; the offset
// checks pin down where each field sits.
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
// tuple_size_v is the element count of the library's id. Since it equals the size of the C record,
// the memcpy in toC cannot read past the end of the id.
static_assert(sizeof(bno055_unique_id) == std::tuple_size_v<navletlib::UniqueId>);
// setSettings copies the sensor configs as raw bytes, so here and for the gyro and mag records
// below the equal sizes and offsets are a precondition of that copy, not just a convenience.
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
#undef NAVLET_SAME_FIELD

// readInto picks among these toC overloads by the type the getter returns. They have to stay above
// readInto: the library's types belong to other namespaces, so an overload declared after the
// template would not be found for them.
bno055_vector3 toC(const navletlib::Vector3& v) noexcept {
    return {v.x, v.y, v.z};
}
bno055_quaternion toC(const navletlib::Quaternion& q) noexcept {
    return {q.w, q.x, q.y, q.z};
}
// The order is accel, mag, gyro. The three members have the same type, so a swapped pair would
// still compile.
bno055_raw_sensor_data toC(const BNO055::RawSensorData& d) noexcept {
    return {toC(d.accel), toC(d.mag), toC(d.gyro)};
}
// The identity overload lets the temperature pass through readInto like the structured values,
// without a special case there.
std::int8_t toC(std::int8_t t) noexcept {
    return t;
}
bno055_chip_info toC(const navletlib::ChipInfo& i) noexcept {
    return {i.chip_id, i.accel_id, i.mag_id, i.gyro_id, i.sw_revision, i.bootloader_revision};
}
// The list is positional and must follow the C record's order accel, mag, gyro, mcu.
bno055_self_test_result toC(const navletlib::SelfTestResult& r) noexcept {
    return {r.accel, r.mag, r.gyro, r.mcu};
}
std::uint8_t toC(navletlib::SystemStatus s) noexcept {
    return static_cast<std::uint8_t>(s);
}
std::uint8_t toC(navletlib::SystemError e) noexcept {
    return static_cast<std::uint8_t>(e);
}
// A raw array cannot be assigned from the library's id, so the bytes are copied with memcpy; the
// static_assert above ties both lengths together.
bno055_unique_id toC(const navletlib::UniqueId& id) noexcept {
    bno055_unique_id out{};
    std::memcpy(out.bytes, id.data(), sizeof out.bytes);
    return out;
}

// Each setting leaves as its numeric code in one byte. The way back does not mirror this function:
// setSettings copies the record's bytes without a fromC.
bno055_accel_config toC(const navletlib::AccelConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.range), static_cast<std::uint8_t>(c.bandwidth),
            static_cast<std::uint8_t>(c.power_mode)};
}
bno055_gyro_config toC(const navletlib::GyroConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.range), static_cast<std::uint8_t>(c.bandwidth),
            static_cast<std::uint8_t>(c.power_mode)};
}
bno055_mag_config toC(const navletlib::MagConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.data_rate), static_cast<std::uint8_t>(c.operation_mode),
            static_cast<std::uint8_t>(c.power_mode)};
}

// From here on the records convert in both directions by field and have no layout asserts above. A
// new field must be added to both fromC and toC by hand, at its position in the initializer list.
navletlib::MotionAxes fromC(const bno055_motion_axes& a) noexcept {
    return {a.x, a.y, a.z};
}
bno055_motion_axes toC(const navletlib::MotionAxes& a) noexcept {
    return {a.x, a.y, a.z};
}
navletlib::AnyMotionConfig fromC(const bno055_any_motion_config& c) noexcept {
    return {c.threshold_mg, c.duration_samples, fromC(c.axes)};
}
bno055_any_motion_config toC(const navletlib::AnyMotionConfig& c) noexcept {
    return {c.threshold_mg, c.duration_samples, toC(c.axes)};
}
navletlib::NoMotionConfig fromC(const bno055_no_motion_config& c) noexcept {
    // The kind is cast without a check, so a code with no named kind reaches setNoMotion as it
    // came.
    return {static_cast<navletlib::NoMotionKind>(c.kind), c.threshold_mg, c.duration,
            fromC(c.axes)};
}
bno055_no_motion_config toC(const navletlib::NoMotionConfig& c) noexcept {
    return {static_cast<std::uint8_t>(c.kind), c.threshold_mg, c.duration, toC(c.axes)};
}
navletlib::HighGConfig fromC(const bno055_high_g_config& c) noexcept {
    return {c.threshold_mg, c.duration_ms, fromC(c.axes)};
}
bno055_high_g_config toC(const navletlib::HighGConfig& c) noexcept {
    return {c.threshold_mg, c.duration_ms, toC(c.axes)};
}
navletlib::GyroAnyMotionConfig fromC(const bno055_gyro_any_motion_config& c) noexcept {
    return {c.threshold_dps, c.slope_samples, c.awake_samples, fromC(c.axes)};
}
bno055_gyro_any_motion_config toC(const navletlib::GyroAnyMotionConfig& c) noexcept {
    return {c.threshold_dps, c.slope_samples, c.awake_samples, toC(c.axes)};
}
navletlib::GyroHighRateAxis fromC(const bno055_gyro_high_rate_axis& a) noexcept {
    return {a.threshold_dps, a.duration_ms};
}
bno055_gyro_high_rate_axis toC(const navletlib::GyroHighRateAxis& a) noexcept {
    return {a.threshold_dps, a.duration_ms};
}
// The x, y and z members carry a threshold and a duration each, while axes is the separate set of
// axis flags; overload resolution sends them to different fromC functions.
navletlib::GyroHighRateConfig fromC(const bno055_gyro_high_rate_config& c) noexcept {
    return {fromC(c.x), fromC(c.y), fromC(c.z), fromC(c.axes)};
}
bno055_gyro_high_rate_config toC(const navletlib::GyroHighRateConfig& c) noexcept {
    return {toC(c.x), toC(c.y), toC(c.z), toC(c.axes)};
}

// strlen needs a non-null pointer, so callers test for null or choose a default first. The view
// borrows the caller's text and must not outlive it.
std::string_view view(const char* text) noexcept {
    return std::string_view(text, std::strlen(text));
}

/// The getters' common shape: no handle or no output, no bus traffic; on a
/// value, copy it out.
template <typename Out, typename Getter>
bool readInto(bno055_handle handle, Out* out, Getter getter) noexcept {
    // Both pointers are tested before handle->device is formed or the getter runs.
    if (handle == nullptr || out == nullptr) {
        return false;
    }
    // The function is noexcept, so an exception leaving it would end the program through
    // std::terminate. The catch-all turns it into false instead.
    try {
        auto value = getter(handle->device);
        if (!value) {
            // An empty value leaves *out as it was, so the caller must look at the returned bool
            // before using the record.
            return false;
        }
        *out = toC(*value);
        return true;
    } catch (...) {
        return false;
    }
}

/// Run `action` on a valid handle and swallow anything it throws.
template <typename Action>
void quietly(bno055_handle handle, Action action) noexcept {
    // A null handle makes the call a no-op. The void entry points built on this give the caller no
    // sign of that, nor of an exception caught below.
    if (handle == nullptr) {
        return;
    }
    try {
        action(handle->device);
    } catch (...) {
    }
}

// Like quietly, but for actions that answer with a bool. A null handle, an exception and an action
// that returns false all reach the C caller as the same false.
template <typename Action>
bool succeeded(bno055_handle handle, Action action) noexcept {
    if (handle == nullptr) {
        return false;
    }
    try {
        return action(handle->device);
    } catch (...) {
        return false;
    }
}

/// The mode code as the byte OPR_MODE receives; an int outside 0..255 keeps
/// its low byte instead of becoming an enumeration value that cannot exist.
navletlib::OpMode modeOf(int mode) noexcept {
    // 268 is 0x10C and becomes 0x0C; -1 becomes 0xFF. The mode is not refused here, only narrowed
    // to one byte.
    return static_cast<navletlib::OpMode>(static_cast<std::uint8_t>(mode & 0xFF));
}

/// A sensor setter: the C record as the library's value, with the result
/// codes of the C interface.
template <typename Config, typename CRecord>
bno055_result setSettings(bno055_handle handle, const CRecord* record,
                          void (BNO055::*setter)(const Config&)) noexcept {
    // A missing handle and a missing record share one code, and neither the copy nor the setter
    // runs.
    if (handle == nullptr || record == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    try {
        Config config;
        // The byte count is the size of the library's type, so the record must be at least that
        // large; the static_asserts guarantee it for the accel, gyro and mag configs. Another
        // Config type needs the same asserts before it may be used here.
        std::memcpy(static_cast<void*>(&config), record, sizeof config);
        (handle->device.*setter)(config);
        return BNO055_OK;
    } catch (const std::invalid_argument&) {
        // std::invalid_argument is taken as the setter refusing a value, which the caller can
        // correct. Any other exception falls through to BNO055_ERROR_FAILED.
        return BNO055_ERROR_OUT_OF_RANGE;
    } catch (...) {
        return BNO055_ERROR_FAILED;
    }
}

/// A setter whose C record converts field by field (fromC), with the result
/// codes of the C interface.
template <typename Action>
bno055_result configResult(bno055_handle handle, const void* record, Action action) noexcept {
    // The record arrives as a void pointer because it is only tested for null here. Reading and
    // converting it is the action's job, which runs after this test.
    if (handle == nullptr || record == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    try {
        action(handle->device);
        return BNO055_OK;
    } catch (const std::invalid_argument&) {
        // The same mapping as in setSettings, so a C caller can treat the result codes of sensor
        // and motion settings alike.
        return BNO055_ERROR_OUT_OF_RANGE;
    } catch (...) {
        return BNO055_ERROR_FAILED;
    }
}

// Config is deduced from the setter's parameter and CRecord from the record, which in turn selects
// the fromC overload. *record is read inside the lambda, so configResult has already ruled out
// null by then.
template <typename Config, typename CRecord>
bno055_result setMotion(bno055_handle handle, const CRecord* record,
                        void (BNO055::*setter)(const Config&)) noexcept {
    return configResult(handle, record, [&](BNO055& d) { (d.*setter)(fromC(*record)); });
}

/// The event reader's callback in C form.
struct CEventCallback {
    // Called without a test in operator(), so it must not be null; the start functions refuse a
    // null callback before they build this object.
    bno055_motion_event_callback callback;
    // Handed back untouched and neither read nor freed here. The caller owns what it points to and
    // must keep it valid for as long as the callback can run.
    void* userData;
    void operator()(navletlib::MotionEvent event, std::int64_t timestampNs) const {
        // The event goes out as the enumeration's number, the same numbering that eventOf turns
        // back into an event for the enable and query calls.
        callback(static_cast<int>(event), timestampNs, userData);
    }
};

// Both callers accept only 0 to 7 beforehand, so the mask changes nothing for them: 5 stays 5. A
// new caller needs its own check, since 256 would become event 0.
navletlib::MotionEvent eventOf(int event) noexcept {
    return static_cast<navletlib::MotionEvent>(static_cast<std::uint8_t>(event & 0xFF));
}

/// The interrupt reader's callback: copies each reading into a record of its
/// own for the duration of the C call.
struct CCallback {
    bno055_interrupt_callback callback;
    void* userData;
    void operator()(const BNO055::RawSensorData& reading) const {
        // The record lives on this function's stack. A C callback that needs the reading later
        // must copy it, not keep the pointer.
        const bno055_raw_sensor_data copy = toC(reading);
        callback(&copy, userData);
    }
};

/// The same for the timed form.
struct CTimedCallback {
    bno055_timed_interrupt_callback callback;
    void* userData;
    void operator()(const BNO055::RawSensorData& reading, std::int64_t timestampNs) const {
        // Converted anew for each call, with the same limited lifetime as in CCallback; the
        // timestamp is passed by value and stays unchanged.
        const bno055_raw_sensor_data copy = toC(reading);
        callback(&copy, timestampNs, userData);
    }
};

}  // namespace

extern "C" {

// The caller owns the returned handle and releases it with bno055_destroy. A null return means
// that allocation or construction threw, and the reason is not passed on.
bno055_handle bno055_create_i2c(uint8_t address, const char* device) {
    try {
        // Only a null device selects the default bus; an empty string is passed on as given.
        return new bno055_device(address, device ? view(device) : std::string_view("/dev/i2c-1"));
    } catch (...) {
        return nullptr;
    }
}

bno055_handle bno055_create_uart(const char* device, int baud_rate) {
    try {
        BNO055::UARTConfig config;
        // As with I2C, null selects the default port and any other text is used as it stands.
        config.device = device ? device : "/dev/ttyUSB0";
        config.baud_rate = baud_rate;
        // The timeout and the latency setting are fixed here, because the C signature carries only
        // the device and the baud rate.
        config.timeout_sec = 0.1;
        config.low_latency = false;
        return new bno055_device(config);
    } catch (...) {
        return nullptr;
    }
}

// Deleting null does nothing. Otherwise the handle must come from one of the create functions, be
// destroyed once and not be used afterwards.
void bno055_destroy(bno055_handle handle) {
    delete handle;
}

// The result combines several cases: false can mean a null handle, an exception or a begin that
// reported failure.
bool bno055_begin(bno055_handle handle, int mode) {
    return succeeded(handle, [mode](BNO055& d) { return d.begin(modeOf(mode)); });
}

bool bno055_reset(bno055_handle handle) {
    return succeeded(handle, [](BNO055& d) { return d.reset(); });
}

// The call returns nothing, so a mode change that threw goes unnoticed unless the caller asks for
// the mode afterwards.
void bno055_set_mode(bno055_handle handle, int mode) {
    quietly(handle, [mode](BNO055& d) { d.setMode(modeOf(mode)); });
}

int bno055_get_mode(bno055_handle handle) {
    if (handle == nullptr) {
        // 0 stands for a null handle here and for an exception below, so a caller cannot tell
        // either from a mode whose code is 0.
        return 0;
    }
    try {
        // Going through uint8_t first keeps the returned code within 0 to 255, matching the single
        // byte modeOf produces.
        return static_cast<int>(static_cast<std::uint8_t>(handle->device.getMode()));
    } catch (...) {
        return 0;
    }
}

void bno055_set_ext_crystal_use(bno055_handle handle, bool use) {
    quietly(handle, [use](BNO055& d) { d.setExtCrystalUse(use); });
}

// The sensor getters below share this form: the lambda names the library getter, readInto tests
// the value it returns and toC converts it. On false the caller's record keeps its old contents.
bool bno055_get_accelerometer(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getAccelerometerNoexcept(); });
}

bool bno055_get_magnetometer(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getMagnetometerNoexcept(); });
}

bool bno055_get_gyroscope(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getGyroscopeNoexcept(); });
}

// The three angles use the plain vector record, so toC copies x, y and z across without reordering
// or scaling.
bool bno055_get_euler_angles(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getEulerAnglesNoexcept(); });
}

bool bno055_get_linear_acceleration(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getLinearAccelerationNoexcept(); });
}

bool bno055_get_gravity(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getGravityNoexcept(); });
}

bool bno055_get_quaternion(bno055_handle handle, bno055_quaternion* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getQuaternionNoexcept(); });
}

// The int8_t value selects the identity overload of toC, so the number the library returns is
// stored unchanged.
bool bno055_get_temperature(bno055_handle handle, int8_t* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getTemperatureNoexcept(); });
}

// One library call fills all three vectors, instead of three separate getter calls.
bool bno055_get_raw_sensor_data(bno055_handle handle, bno055_raw_sensor_data* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getRawSensorDataNoexcept(); });
}

bool bno055_get_calibration_status(bno055_handle handle, bno055_calibration_status* out) {
    if (handle == nullptr || out == nullptr) {
        return false;
    }
    try {
        // getCalibrationStatus returns a plain value instead of one that can be empty, so readInto
        // does not fit and a failure can show only as an exception. The record is filled in the
        // order sys, gyro, accel, mag, which differs from the raw data's order.
        const navletlib::CalibrationStatus s = handle->device.getCalibrationStatus();
        *out = {s.sys, s.gyro, s.accel, s.mag};
        return true;
    } catch (...) {
        return false;
    }
}

// False covers both a sensor that is not yet fully calibrated and a status that could not be
// obtained; bno055_get_calibration_status tells the two apart.
bool bno055_is_fully_calibrated(bno055_handle handle) {
    return succeeded(handle,
                     [](BNO055& d) { return d.getCalibrationStatus().isFullyCalibrated(); });
}

bool bno055_get_diagnostics(bno055_handle handle, bno055_diagnostics* out) {
    if (handle == nullptr || out == nullptr) {
        return false;
    }
    try {
        // Like the calibration status, this is a plain value, so the null tests and the catch are
        // written out instead of coming from readInto. The four counters are copied by position.
        const navletlib::Diagnostics d = handle->device.getDiagnostics();
        *out = {d.write_failures, d.read_failures, d.reconnect_attempts, d.unexpected_resets};
        return true;
    } catch (...) {
        return false;
    }
}

bool bno055_save_calibration_file(bno055_handle handle, const char* path) {
    // The path test must come first: && stops there for null, while view would run strlen on it.
    return path != nullptr &&
           succeeded(handle, [path](BNO055& d) { return d.saveCalibrationFile(view(path)); });
}

bool bno055_load_calibration_file(bno055_handle handle, const char* path) {
    return path != nullptr &&
           succeeded(handle, [path](BNO055& d) { return d.loadCalibrationFile(view(path)); });
}

void bno055_enable_auto_calibration(bno055_handle handle, const char* path) {
    // A null path is ignored without notice. It does not switch off auto calibration that is
    // already enabled; that takes bno055_disable_auto_calibration.
    if (path != nullptr) {
        quietly(handle, [path](BNO055& d) { d.enableAutoCalibration(view(path)); });
    }
}

void bno055_disable_auto_calibration(bno055_handle handle) {
    quietly(handle, [](BNO055& d) { d.disableAutoCalibration(); });
}

bool bno055_start_interrupt_driven_reading(bno055_handle handle, int gpio_pin,
                                           bno055_interrupt_callback callback, void* user_data) {
    // Refused before the device is touched, since CCallback calls the pointer without a test of
    // its own.
    if (callback == nullptr) {
        return false;
    }
    // Capturing by reference is fine because succeeded runs the lambda before this function
    // returns. The CCallback object holds its own copies of both pointers.
    return succeeded(handle, [&](BNO055& d) {
        return d.startInterruptDrivenReading(gpio_pin, CCallback{callback, user_data});
    });
}

bool bno055_start_interrupt_driven_reading_timed(bno055_handle handle, int gpio_pin,
                                                 bno055_timed_interrupt_callback callback,
                                                 void* user_data) {
    if (callback == nullptr) {
        return false;
    }
    // Differs from the untimed start in the library method and the wrapper: CTimedCallback accepts
    // the timestamp as a second argument, which CCallback does not.
    return succeeded(handle, [&](BNO055& d) {
        return d.startInterruptDrivenReadingTimed(gpio_pin, CTimedCallback{callback, user_data});
    });
}

bool bno055_start_interrupt_driven_reading_line(bno055_handle handle, const char* chip,
                                                unsigned line_offset,
                                                bno055_interrupt_callback callback,
                                                void* user_data) {
    // chip is tested along with the callback because std::string must not be built from a null
    // pointer.
    if (callback == nullptr || chip == nullptr) {
        return false;
    }
    // The string is built inside the lambda, so an allocation failure is caught by succeeded and
    // becomes false.
    return succeeded(handle, [&](BNO055& d) {
        return d.startInterruptDrivenReading(std::string(chip), line_offset,
                                             CCallback{callback, user_data});
    });
}

bool bno055_start_interrupt_driven_reading_line_timed(bno055_handle handle, const char* chip,
                                                      unsigned line_offset,
                                                      bno055_timed_interrupt_callback callback,
                                                      void* user_data) {
    if (callback == nullptr || chip == nullptr) {
        return false;
    }
    // The pair of string and offset selects the chip line overload; the timed wrapper must go with
    // the timed method.
    return succeeded(handle, [&](BNO055& d) {
        return d.startInterruptDrivenReadingTimed(std::string(chip), line_offset,
                                                  CTimedCallback{callback, user_data});
    });
}

bool bno055_start_interrupt_driven_reading_named(bno055_handle handle, const char* line_name,
                                                 bno055_interrupt_callback callback,
                                                 void* user_data) {
    if (callback == nullptr || line_name == nullptr) {
        return false;
    }
    // With a string and no offset the library looks at a line name instead of a chip. Passing an
    // offset as well would select the other overload.
    return succeeded(handle, [&](BNO055& d) {
        return d.startInterruptDrivenReading(std::string(line_name),
                                             CCallback{callback, user_data});
    });
}

bool bno055_start_interrupt_driven_reading_named_timed(bno055_handle handle, const char* line_name,
                                                       bno055_timed_interrupt_callback callback,
                                                       void* user_data) {
    if (callback == nullptr || line_name == nullptr) {
        return false;
    }
    // The same choice of overload as the untimed named form, but with the wrapper that forwards
    // the timestamp.
    return succeeded(handle, [&](BNO055& d) {
        return d.startInterruptDrivenReadingTimed(std::string(line_name),
                                                  CTimedCallback{callback, user_data});
    });
}

void bno055_set_data_ready_interrupts(bno055_handle handle, uint8_t sources) {
    // The source bits go to the library unchecked, and a refusal by exception would not be visible
    // to the caller.
    quietly(handle, [sources](BNO055& d) { d.setDataReadyInterrupts(sources); });
}

void bno055_stop_interrupt_driven_reading(bno055_handle handle) {
    quietly(handle, [](BNO055& d) { d.stopInterruptDrivenReading(); });
}

bno055_result bno055_set_any_motion(bno055_handle handle, const bno055_any_motion_config* config) {
    // Naming the setter is enough to fix the library type, and with it the fromC conversion. The
    // other motion setters below work the same way.
    return setMotion(handle, config, &BNO055::setAnyMotion);
}
bool bno055_get_any_motion(bno055_handle handle, bno055_any_motion_config* out) {
    // The way back uses toC by field, so the library's record and the C record need not share a
    // layout.
    return readInto(handle, out, [](BNO055& d) { return d.getAnyMotionNoexcept(); });
}
bno055_result bno055_set_no_motion(bno055_handle handle, const bno055_no_motion_config* config) {
    return setMotion(handle, config, &BNO055::setNoMotion);
}
bool bno055_get_no_motion(bno055_handle handle, bno055_no_motion_config* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getNoMotionNoexcept(); });
}
bno055_result bno055_set_high_g(bno055_handle handle, const bno055_high_g_config* config) {
    return setMotion(handle, config, &BNO055::setHighG);
}
bool bno055_get_high_g(bno055_handle handle, bno055_high_g_config* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getHighGNoexcept(); });
}
bno055_result bno055_set_gyro_any_motion(bno055_handle handle,
                                         const bno055_gyro_any_motion_config* config) {
    return setMotion(handle, config, &BNO055::setGyroAnyMotion);
}
bool bno055_get_gyro_any_motion(bno055_handle handle, bno055_gyro_any_motion_config* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getGyroAnyMotionNoexcept(); });
}
bno055_result bno055_set_gyro_high_rate(bno055_handle handle,
                                        const bno055_gyro_high_rate_config* config) {
    // This record nests three axis records and the axis flags; fromC converts the inner ones
    // before the setter sees the whole.
    return setMotion(handle, config, &BNO055::setGyroHighRate);
}
bool bno055_get_gyro_high_rate(bno055_handle handle, bno055_gyro_high_rate_config* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getGyroHighRateNoexcept(); });
}

bno055_result bno055_enable_motion_event(bno055_handle handle, int event, bool enabled) {
    if (event < 0 || event > 7) {
        // A null handle takes precedence over a bad event: event 8 gives
        // BNO055_ERROR_NULL_ARGUMENT without a handle and BNO055_ERROR_OUT_OF_RANGE with one.
        return handle == nullptr ? BNO055_ERROR_NULL_ARGUMENT : BNO055_ERROR_OUT_OF_RANGE;
    }
    // There is no record to pass, so the handle fills that slot too; configResult only compares it
    // with null.
    return configResult(handle, handle,
                        [&](BNO055& d) { d.enableMotionEvent(eventOf(event), enabled); });
}

bool bno055_is_motion_event_enabled(bno055_handle handle, int event) {
    // The range test comes before the conversion, because eventOf would fold 256 into event 0 and
    // answer for the wrong event. An unknown event, a null handle and an exception all read as not
    // enabled.
    return event >= 0 && event <= 7 &&
           succeeded(handle, [&](BNO055& d) { return d.isMotionEventEnabled(eventOf(event)); });
}

bool bno055_start_motion_event_reading(bno055_handle handle, int gpio_pin,
                                       bno055_motion_event_callback callback, void* user_data) {
    // CEventCallback calls the pointer unconditionally, so null is turned away here.
    if (callback == nullptr) {
        return false;
    }
    return succeeded(handle, [&](BNO055& d) {
        return d.startMotionEventReading(gpio_pin, CEventCallback{callback, user_data});
    });
}

bool bno055_start_motion_event_reading_line(bno055_handle handle, const char* chip,
                                            unsigned line_offset,
                                            bno055_motion_event_callback callback,
                                            void* user_data) {
    // Both pointers are tested before the lambda, which builds a std::string from chip.
    if (callback == nullptr || chip == nullptr) {
        return false;
    }
    return succeeded(handle, [&](BNO055& d) {
        return d.startMotionEventReading(std::string(chip), line_offset,
                                         CEventCallback{callback, user_data});
    });
}

bool bno055_start_motion_event_reading_named(bno055_handle handle, const char* line_name,
                                             bno055_motion_event_callback callback,
                                             void* user_data) {
    if (callback == nullptr || line_name == nullptr) {
        return false;
    }
    // The name alone selects the named line overload, and a failure to build the string ends as
    // false through succeeded.
    return succeeded(handle, [&](BNO055& d) {
        return d.startMotionEventReading(std::string(line_name),
                                         CEventCallback{callback, user_data});
    });
}

void bno055_stop_motion_event_reading(bno055_handle handle) {
    // A stop that throws is swallowed, so returning from this call is not a confirmation.
    quietly(handle, [](BNO055& d) { d.stopMotionEventReading(); });
}

void bno055_enter_suspend_mode(bno055_handle handle) {
    // Like the normal mode call below, this reports nothing back, not even for a null handle.
    quietly(handle, [](BNO055& d) { d.enterSuspendMode(); });
}

void bno055_enter_normal_mode(bno055_handle handle) {
    quietly(handle, [](BNO055& d) { d.enterNormalMode(); });
}

bno055_vector3 bno055_to_euler_degrees(const bno055_quaternion* q) {
    if (q == nullptr) {
        // Null gives three zeros, which a caller cannot tell from a computed result of three
        // zeros. No handle is involved, so this works without a device.
        return {0.0f, 0.0f, 0.0f};
    }
    // The braces build the library's quaternion by position, w first; the result comes back
    // through the vector overload of toC.
    return toC(navletlib::toEulerDegrees({q->w, q->x, q->y, q->z}));
}

}  // extern "C"

// From here on the definitions stand outside the extern "C" block, so they have C linkage only
// through an earlier declaration that gives it to them.
bool bno055_get_chip_info(bno055_handle handle, bno055_chip_info* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getChipInfoNoexcept(); });
}

bool bno055_get_self_test_result(bno055_handle handle, bno055_self_test_result* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getSelfTestResultNoexcept(); });
}

bool bno055_get_system_status(bno055_handle handle, bno055_system_status* out) {
    // toC reduces the library's enumeration to its byte, which is then stored in the C type; the
    // size assert above keeps the two the same width.
    return readInto(handle, out, [](BNO055& d) { return d.getSystemStatusNoexcept(); });
}

bool bno055_get_system_error(bno055_handle handle, bno055_system_error* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getSystemErrorNoexcept(); });
}

bool bno055_get_unique_id(bno055_handle handle, bno055_unique_id* out) {
    // The id is the one value that toC copies with memcpy instead of naming its fields.
    return readInto(handle, out, [](BNO055& d) { return d.getUniqueIdNoexcept(); });
}

bool bno055_run_self_test(bno055_handle handle, bno055_self_test_result* out) {
    // Fills the same record as bno055_get_self_test_result but calls the library's run method.
    // True means that a result was obtained, not that the parts passed; the caller has to read the
    // fields for that.
    return readInto(handle, out, [](BNO055& d) { return d.runSelfTestNoexcept(); });
}

const char* bno055_system_status_name(bno055_system_status status) {
    // The descriptions are literals: their views end in a terminating zero.
    return navletlib::toString(static_cast<navletlib::SystemStatus>(status)).data();
}

const char* bno055_system_error_name(bno055_system_error error) {
    // This relies on literals just like the status names, so the caller must not free or change
    // the returned text.
    return navletlib::toString(static_cast<navletlib::SystemError>(error)).data();
}

bno055_result bno055_set_accel_config(bno055_handle handle, const bno055_accel_config* config) {
    // The sensor configs go through setSettings and its byte copy, not through fromC; adding a
    // field means extending the asserts as well as the toC for this record.
    return setSettings(handle, config, &BNO055::setAccelConfig);
}

bool bno055_get_accel_config(bno055_handle handle, bno055_accel_config* out) {
    // Reading does convert by field through toC, so the codes the caller gets can be edited and
    // handed back to the setter in the same record.
    return readInto(handle, out, [](BNO055& d) { return d.getAccelConfigNoexcept(); });
}

bno055_result bno055_set_gyro_config(bno055_handle handle, const bno055_gyro_config* config) {
    return setSettings(handle, config, &BNO055::setGyroConfig);
}

bool bno055_get_gyro_config(bno055_handle handle, bno055_gyro_config* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getGyroConfigNoexcept(); });
}

bno055_result bno055_set_mag_config(bno055_handle handle, const bno055_mag_config* config) {
    // The mag record has a data rate and an operation mode where the other two have a range and a
    // bandwidth, so the three records are not interchangeable despite their similar shape.
    return setSettings(handle, config, &BNO055::setMagConfig);
}

bool bno055_get_mag_config(bno055_handle handle, bno055_mag_config* out) {
    return readInto(handle, out, [](BNO055& d) { return d.getMagConfigNoexcept(); });
}

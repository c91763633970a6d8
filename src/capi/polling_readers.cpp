// The C interface's polling readers: the all-data and raw readers with a C
// callback and its user data, plain and timed.
#include <cstdint>

#include "capi/result.hpp"
#include "navlet.h"
#include "navletlib/bno055.hpp"
#include "readers/period.hpp"

using navletcapi::withDevice;
using navletlib::BNO055;

namespace {

bno055_vector3 toC(const navletlib::Vector3& v) noexcept {
    return {v.x, v.y, v.z};
}

bno055_all_data toC(const BNO055::AllData& d) noexcept {
    return {toC(d.accel),
            toC(d.mag),
            toC(d.gyro),
            toC(d.euler),
            toC(d.linear_accel),
            toC(d.gravity),
            {d.quat.w, d.quat.x, d.quat.y, d.quat.z},
            d.temp};
}

bno055_raw_sensor_data toC(const BNO055::RawSensorData& d) noexcept {
    return {toC(d.accel), toC(d.mag), toC(d.gyro)};
}

/// A reader's callback in C form: each reading is copied into a record local
/// to the call, whose address the C callback gets with its user data.
template <typename CCallback>
struct Deliver {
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

/// A start: the arguments checked here, so that each refusal has its own
/// result; the device's own refusal after that is a reader already running.
template <typename CCallback, typename Start>
bno055_result start(bno055_handle handle, double rateHz, CCallback callback, void* userData,
                    Start startReader) noexcept {
    if (callback == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return withDevice(handle, [&](BNO055& device) {
        if (!navletlib::readers::periodFor(rateHz)) {
            return BNO055_ERROR_OUT_OF_RANGE;
        }
        return startReader(device, Deliver<CCallback>{callback, userData}) ? BNO055_OK
                                                                           : BNO055_ERROR_BUSY;
    });
}

}  // namespace

static_assert(sizeof(bno055_all_data) == sizeof(BNO055::AllData));
static_assert(offsetof(bno055_all_data, quat) == offsetof(BNO055::AllData, quat));
static_assert(offsetof(bno055_all_data, temp) == offsetof(BNO055::AllData, temp));

extern "C" {

bno055_result bno055_start_async_reading(bno055_handle handle, double rate_hz,
                                         bno055_all_data_callback callback, void* user_data) {
    return start(handle, rate_hz, callback, user_data, [rate_hz](BNO055& d, auto deliver) {
        return d.startAsyncReading(rate_hz, deliver);
    });
}

bno055_result bno055_start_async_reading_timed(bno055_handle handle, double rate_hz,
                                               bno055_timed_all_data_callback callback,
                                               void* user_data) {
    return start(handle, rate_hz, callback, user_data, [rate_hz](BNO055& d, auto deliver) {
        return d.startAsyncReadingTimed(rate_hz, deliver);
    });
}

void bno055_stop_async_reading(bno055_handle handle) {
    withDevice(handle, [](BNO055& d) {
        d.stopAsyncReading();
        return BNO055_OK;
    });
}

bno055_result bno055_start_raw_async_reading(bno055_handle handle, double rate_hz,
                                             bno055_raw_data_callback callback, void* user_data) {
    return start(handle, rate_hz, callback, user_data, [rate_hz](BNO055& d, auto deliver) {
        return d.startRawAsyncReading(rate_hz, deliver);
    });
}

bno055_result bno055_start_raw_async_reading_timed(bno055_handle handle, double rate_hz,
                                                   bno055_timed_raw_data_callback callback,
                                                   void* user_data) {
    return start(handle, rate_hz, callback, user_data, [rate_hz](BNO055& d, auto deliver) {
        return d.startRawAsyncReadingTimed(rate_hz, deliver);
    });
}

void bno055_stop_raw_async_reading(bno055_handle handle) {
    withDevice(handle, [](BNO055& d) {
        d.stopRawAsyncReading();
        return BNO055_OK;
    });
}

}  // extern "C"

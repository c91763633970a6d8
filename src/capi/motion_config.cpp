// SPDX-License-Identifier: MIT
// The C interface's motion event settings and which events are enabled and
// routed to the INT pin.
#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::applySetting;
using navletcapi::motionEventFromC;
using navletcapi::onDevice;
using navletcapi::readInto;
using navletcapi::ReportsResult;
using navletcapi::ReportsSuccess;
using navletlib::BNO055;

extern "C" {

bno055_result bno055_set_any_motion(bno055_handle handle, const bno055_any_motion_config* config) {
    // The setter goes along as a member pointer, so the record's conversion and the result code
    // are left to applySetting, and this function never reads the record itself. The other setters
    // here follow the same shape.
    return applySetting(handle, config, &BNO055::setAnyMotion);
}

bool bno055_get_any_motion(bno055_handle handle, bno055_any_motion_config* out) {
    // The getter named here is the Noexcept form; readInto takes it as a member pointer together
    // with the output record, and its bool is the whole answer to the C caller.
    return readInto(handle, out, &BNO055::getAnyMotionNoexcept);
}

bno055_result bno055_set_no_motion(bno055_handle handle, const bno055_no_motion_config* config) {
    return applySetting(handle, config, &BNO055::setNoMotion);
}

bool bno055_get_no_motion(bno055_handle handle, bno055_no_motion_config* out) {
    return readInto(handle, out, &BNO055::getNoMotionNoexcept);
}

bno055_result bno055_set_high_g(bno055_handle handle, const bno055_high_g_config* config) {
    return applySetting(handle, config, &BNO055::setHighG);
}

bool bno055_get_high_g(bno055_handle handle, bno055_high_g_config* out) {
    return readInto(handle, out, &BNO055::getHighGNoexcept);
}

bno055_result bno055_set_gyro_any_motion(bno055_handle handle,
                                         const bno055_gyro_any_motion_config* config) {
    return applySetting(handle, config, &BNO055::setGyroAnyMotion);
}

bool bno055_get_gyro_any_motion(bno055_handle handle, bno055_gyro_any_motion_config* out) {
    return readInto(handle, out, &BNO055::getGyroAnyMotionNoexcept);
}

bno055_result bno055_set_gyro_high_rate(bno055_handle handle,
                                        const bno055_gyro_high_rate_config* config) {
    return applySetting(handle, config, &BNO055::setGyroHighRate);
}

bool bno055_get_gyro_high_rate(bno055_handle handle, bno055_gyro_high_rate_config* out) {
    return readInto(handle, out, &BNO055::getGyroHighRateNoexcept);
}

bno055_result bno055_enable_motion_event(bno055_handle handle, int event, bool enabled) {
    return onDevice<ReportsResult>(handle, [event, enabled](BNO055& d) {
        // The int becomes an optional event, which must be tested before it is dereferenced below.
        // An int without an event ends as BNO055_ERROR_OUT_OF_RANGE, and nothing is switched on or
        // off.
        const auto motionEvent = motionEventFromC(event);
        if (!motionEvent) {
            return BNO055_ERROR_OUT_OF_RANGE;
        }
        d.enableMotionEvent(*motionEvent, enabled);
        return BNO055_OK;
    });
}

bool bno055_is_motion_event_enabled(bno055_handle handle, int event) {
    return onDevice<ReportsSuccess>(handle, [event](BNO055& d) {
        const auto motionEvent = motionEventFromC(event);
        // The short circuit keeps an empty optional from being dereferenced. An unknown event
        // therefore gives false, the same answer as a known event that is disabled.
        return motionEvent && d.isMotionEventEnabled(*motionEvent);
    });
}

}  // extern "C"

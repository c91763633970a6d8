// SPDX-License-Identifier: MIT
// The C interface's motion event reader on a sysfs GPIO line, a line of a
// GPIO character device or a named line.
#include <string>

#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::DeliverMotionEvent;
using navletcapi::onDevice;
using navletcapi::ReportsNothing;
using navletcapi::ReportsSuccess;
using navletlib::BNO055;

extern "C" {

bool bno055_start_motion_event_reading(bno055_handle handle, int gpio_pin,
                                       bno055_motion_event_callback callback, void* user_data) {
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            // An int as the first argument selects the GPIO pin overload. The callback and
            // user_data travel together, so the C caller gets its own context pointer back with an
            // event.
            return d.startMotionEventReading(gpio_pin, DeliverMotionEvent{callback, user_data});
        },
        callback);
}

bool bno055_start_motion_event_reading_line(bno055_handle handle, const char* chip,
                                            unsigned line_offset,
                                            bno055_motion_event_callback callback,
                                            void* user_data) {
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            // std::string(chip) needs a non-null, zero-terminated string. It is built inside the
            // lambda, not before the onDevice call, and chip is also handed to onDevice as an
            // extra argument next to the callback.
            return d.startMotionEventReading(std::string(chip), line_offset,
                                             DeliverMotionEvent{callback, user_data});
        },
        callback, chip);
}

bool bno055_start_motion_event_reading_named(bno055_handle handle, const char* line_name,
                                             bno055_motion_event_callback callback,
                                             void* user_data) {
    return onDevice<ReportsSuccess>(
        handle,
        [&](BNO055& d) {
            // A string without an offset selects the named line overload; adding an offset here
            // would turn the name into a chip. As above, line_name must not be null when the
            // string is built.
            return d.startMotionEventReading(std::string(line_name),
                                             DeliverMotionEvent{callback, user_data});
        },
        callback, line_name);
}

void bno055_stop_motion_event_reading(bno055_handle handle) {
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.stopMotionEventReading(); });
}

}  // extern "C"

// SPDX-License-Identifier: MIT
// The C interface's polling readers: the all-data and raw readers with a C
// callback and its user data, plain and timed.
#include "capi/boundary.hpp"
#include "navlet.h"
#include "readers/period.hpp"

using navletcapi::DeliverReading;
using navletcapi::onDevice;
using navletcapi::ReportsNothing;
using navletcapi::ReportsResult;
using navletlib::BNO055;

namespace {

/// A start: the arguments checked here, so that each refusal has its own
/// result; the device's own refusal after that is a reader already running.
template <typename CCallback, typename Start>
bno055_result start(bno055_handle handle, double rateHz, CCallback callback, void* userData,
                    Start startReader) noexcept {
    return onDevice<ReportsResult>(
        handle,
        [&](BNO055& device) {
            // Tested before the device is asked to start, because that start answers only true or
            // false: a rate refused down there would come back as BNO055_ERROR_BUSY and look like
            // a running reader.
            if (!navletlib::readers::periodFor(rateHz)) {
                return BNO055_ERROR_OUT_OF_RANGE;
            }
            // Only the pointer userData is handed on, so whatever it points to must stay alive
            // until the reader's last delivery.
            return startReader(device, DeliverReading<CCallback>{callback, userData})
                       ? BNO055_OK
                       : BNO055_ERROR_BUSY;
        },
        callback);
}

}  // namespace

extern "C" {

bno055_result bno055_start_async_reading(bno055_handle handle, double rate_hz,
                                         bno055_all_data_callback callback, void* user_data) {
    // The deliverer is taken as auto because its type depends on the C callback's type; the rate
    // is captured by value.
    return start(handle, rate_hz, callback, user_data, [rate_hz](BNO055& d, auto deliver) {
        return d.startAsyncReading(rate_hz, deliver);
    });
}

// Shares one worker thread and run flag with the plain all-data reader, so starting either while
// the other runs gives BNO055_ERROR_BUSY.
bno055_result bno055_start_async_reading_timed(bno055_handle handle, double rate_hz,
                                               bno055_timed_all_data_callback callback,
                                               void* user_data) {
    return start(handle, rate_hz, callback, user_data, [rate_hz](BNO055& d, auto deliver) {
        return d.startAsyncReadingTimed(rate_hz, deliver);
    });
}

// Ends the plain and the timed all-data reader alike. Called from inside the callback it cannot
// join the worker, which ends after the callback returns, so user_data must not be freed before
// then.
void bno055_stop_async_reading(bno055_handle handle) {
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.stopAsyncReading(); });
}

// Raw readings have their own thread and run flag, apart from the all-data reader's.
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
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.stopRawAsyncReading(); });
}

}  // extern "C"

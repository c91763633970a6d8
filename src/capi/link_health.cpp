// SPDX-License-Identifier: MIT
// The link's health and the read-twice mode, for C callers.
#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::onDevice;
using navletcapi::ReportsResult;
using navletlib::BNO055;

extern "C" {

bno055_result bno055_get_link_health(bno055_handle handle, bno055_link_health* out) {
    return onDevice<ReportsResult>(
        handle,
        [out](BNO055& device) {
            *out = navletcapi::toC(device.getLinkHealth());
            return BNO055_OK;
        },
        out);
}

bno055_result bno055_set_read_twice(bno055_handle handle, bool on) {
    return onDevice<ReportsResult>(handle, [on](BNO055& device) {
        device.setReadTwice(on);
        return BNO055_OK;
    });
}

}  // extern "C"

// SPDX-License-Identifier: MIT
// The link's health and the read-twice mode, for C callers.
#include "capi/result.hpp"

namespace {

bno055_reader_pace pace(const navletlib::ReaderPace& p) noexcept {
    return bno055_reader_pace{p.running, p.readings, p.rate_hz, p.interval_median_s,
                              p.interval_p99_s};
}

}  // namespace

bno055_result bno055_get_link_health(bno055_handle handle, bno055_link_health* out) {
    if (out == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return navletcapi::withDevice(handle, [out](navletlib::BNO055& device) {
        const navletlib::LinkHealth h = device.getLinkHealth();
        const navletlib::RefusedReadings& r = h.refused;
        *out = bno055_link_health{h.transactions,
                                  h.retries,
                                  {r.range, r.quaternion_norm, r.gravity_norm, r.accel_sum,
                                   r.gravity_orientation, r.euler_orientation, r.read_twice},
                                  h.freezes,
                                  h.reconnections,
                                  pace(h.all_data_reader),
                                  pace(h.raw_reader)};
        return BNO055_OK;
    });
}

bno055_result bno055_set_read_twice(bno055_handle handle, bool on) {
    return navletcapi::withDevice(handle, [on](navletlib::BNO055& device) {
        device.setReadTwice(on);
        return BNO055_OK;
    });
}

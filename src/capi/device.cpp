// SPDX-License-Identifier: MIT
// The C interface's handle: creating a device on a bus, destroying it,
// starting and resetting the chip, and where the library's messages go.
#include <string_view>

#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::DeliverLogMessage;
using navletcapi::fromC;
using navletcapi::guarded;
using navletcapi::modeFromC;
using navletcapi::onDevice;
using navletcapi::ReportsResult;
using navletcapi::ReportsSuccess;
using navletcapi::ReportsValueOr;
using navletlib::BNO055;

namespace {

using ReportsHandle = ReportsValueOr<bno055_handle, nullptr>;

}  // namespace

extern "C" {

// The device is allocated with new and belongs to the caller, who gives it back through
// bno055_destroy. A null device name selects the default bus path.
bno055_handle bno055_create_i2c(uint8_t address, const char* device) {
    return guarded<ReportsHandle>([&] {
        return new bno055_device(
            address, device != nullptr ? fromC(device) : std::string_view("/dev/i2c-1"));
    });
}

// Ownership is as for bno055_create_i2c. The baud rate is passed on unchecked, while the timeout
// of 0.1 s and low_latency = false are fixed here and cannot be chosen from C.
bno055_handle bno055_create_uart(const char* device, int baud_rate) {
    return guarded<ReportsHandle>([&] {
        BNO055::UARTConfig config;
        config.device = device != nullptr ? device : "/dev/ttyUSB0";
        config.baud_rate = baud_rate;
        config.timeout_sec = 0.1;
        config.low_latency = false;
        return new bno055_device(config);
    });
}

// Deleting null does nothing, so a null handle is allowed. Any other handle is invalid afterwards
// and must not be used or destroyed again.
void bno055_destroy(bno055_handle handle) {
    delete handle;
}

// modeFromC keeps the low byte of the code, so 0x10C would begin in the same mode as 0x0C.
bool bno055_begin(bno055_handle handle, int mode) {
    return onDevice<ReportsSuccess>(handle, [mode](BNO055& d) { return d.begin(modeFromC(mode)); });
}

bool bno055_reset(bno055_handle handle) {
    return onDevice<ReportsSuccess>(handle, [](BNO055& d) { return d.reset(); });
}

bno055_result bno055_set_log_callback(bno055_handle handle, bno055_log_callback callback,
                                      void* user_data) {
    return onDevice<ReportsResult>(handle, [&](BNO055& d) {
        // Null removes the callback by installing an empty Logger. Otherwise user_data is kept as
        // a bare pointer and must outlive its use by the logger.
        d.setLogger(callback != nullptr ? BNO055::Logger(DeliverLogMessage{callback, user_data})
                                        : BNO055::Logger());
        return BNO055_OK;
    });
}

}  // extern "C"

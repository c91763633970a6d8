// SPDX-License-Identifier: MIT
// The C interface's sensor settings: accelerometer, gyroscope and
// magnetometer, recorded and written, and read back from the chip.
#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::applySetting;
using navletcapi::readInto;
using navletlib::BNO055;

extern "C" {

// The accepted setting stays in the device's record and is written again on reconnection, so it
// survives a chip that lost its configuration.
bno055_result bno055_set_accel_config(bno055_handle handle, const bno055_accel_config* config) {
    return applySetting(handle, config, &BNO055::setAccelConfig);
}

// Asks the chip and not the record, so it can fail on a bus error even when the setting is known.
bool bno055_get_accel_config(bno055_handle handle, bno055_accel_config* out) {
    return readInto(handle, out, &BNO055::getAccelConfigNoexcept);
}

bno055_result bno055_set_gyro_config(bno055_handle handle, const bno055_gyro_config* config) {
    return applySetting(handle, config, &BNO055::setGyroConfig);
}

// These settings sit on register page 1; other threads' register transactions wait while the chip
// is switched there.
bool bno055_get_gyro_config(bno055_handle handle, bno055_gyro_config* out) {
    return readInto(handle, out, &BNO055::getGyroConfigNoexcept);
}

bno055_result bno055_set_mag_config(bno055_handle handle, const bno055_mag_config* config) {
    return applySetting(handle, config, &BNO055::setMagConfig);
}

bool bno055_get_mag_config(bno055_handle handle, bno055_mag_config* out) {
    return readInto(handle, out, &BNO055::getMagConfigNoexcept);
}

}  // extern "C"

// SPDX-License-Identifier: MIT
// The C interface's readings of the chip's outputs, and the conversion of a
// quaternion into Euler angles.
#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::readInto;
using navletcapi::toC;
using navletlib::BNO055;

extern "C" {

// The wrapped member's type has to match the type of out. The returned bool is the sole sign of
// failure, so check it before using *out.
bool bno055_get_accelerometer(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, &BNO055::getAccelerometerNoexcept);
}

bool bno055_get_magnetometer(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, &BNO055::getMagnetometerNoexcept);
}

bool bno055_get_gyroscope(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, &BNO055::getGyroscopeNoexcept);
}

bool bno055_get_euler_angles(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, &BNO055::getEulerAnglesNoexcept);
}

bool bno055_get_linear_acceleration(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, &BNO055::getLinearAccelerationNoexcept);
}

// In a fusion mode an all-zero gravity vector counts as a failed read, since a measuring chip
// never gives one.
bool bno055_get_gravity(bno055_handle handle, bno055_vector3* out) {
    return readInto(handle, out, &BNO055::getGravityNoexcept);
}

// An all-zero quaternion is dropped in the same way as an all-zero gravity vector.
bool bno055_get_quaternion(bno055_handle handle, bno055_quaternion* out) {
    return readInto(handle, out, &BNO055::getQuaternionNoexcept);
}

bool bno055_get_temperature(bno055_handle handle, int8_t* out) {
    return readInto(handle, out, &BNO055::getTemperatureNoexcept);
}

bool bno055_get_raw_sensor_data(bno055_handle handle, bno055_raw_sensor_data* out) {
    return readInto(handle, out, &BNO055::getRawSensorDataNoexcept);
}

// Pure arithmetic without a handle or bus access. A null q gives three zeros, the same angles as
// the identity quaternion (1, 0, 0, 0), so the caller cannot tell them apart.
bno055_vector3 bno055_to_euler_degrees(const bno055_quaternion* q) {
    if (q == nullptr) {
        return {0.0f, 0.0f, 0.0f};
    }
    // The braces fill by position, so w must stay first.
    return toC(navletlib::toEulerDegrees({q->w, q->x, q->y, q->z}));
}

}  // extern "C"

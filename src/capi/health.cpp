// SPDX-License-Identifier: MIT
// The C interface's identity and health: the failure counters, the chip's
// identities and unique id, its status and error, the self-test.
#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::readInto;
using navletlib::BNO055;

extern "C" {

bool bno055_get_diagnostics(bno055_handle handle, bno055_diagnostics* out) {
    return readInto(handle, out, &BNO055::getDiagnostics);
}

bool bno055_get_chip_info(bno055_handle handle, bno055_chip_info* out) {
    return readInto(handle, out, &BNO055::getChipInfoNoexcept);
}

bool bno055_get_self_test_result(bno055_handle handle, bno055_self_test_result* out) {
    return readInto(handle, out, &BNO055::getSelfTestResultNoexcept);
}

bool bno055_get_system_status(bno055_handle handle, bno055_system_status* out) {
    return readInto(handle, out, &BNO055::getSystemStatusNoexcept);
}

bool bno055_get_system_error(bno055_handle handle, bno055_system_error* out) {
    return readInto(handle, out, &BNO055::getSystemErrorNoexcept);
}

bool bno055_get_unique_id(bno055_handle handle, bno055_unique_id* out) {
    return readInto(handle, out, &BNO055::getUniqueIdNoexcept);
}

bool bno055_run_self_test(bno055_handle handle, bno055_self_test_result* out) {
    return readInto(handle, out, &BNO055::runSelfTestNoexcept);
}

const char* bno055_system_status_name(bno055_system_status status) {
    // The descriptions are literals: their views end in a terminating zero.
    return navletlib::toString(static_cast<navletlib::SystemStatus>(status)).data();
}

const char* bno055_system_error_name(bno055_system_error error) {
    return navletlib::toString(static_cast<navletlib::SystemError>(error)).data();
}

}  // extern "C"

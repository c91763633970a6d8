// The one way the C interface's newer calls report: a bno055_result from a
// call on a handle, with every exception kept away from the C caller.
#pragma once

#include <new>
#include <stdexcept>

#include "capi/handle.hpp"
#include "navlet.h"

namespace navletcapi {

/// Runs `action` on the handle's device and maps what it throws:
/// std::invalid_argument (a value refused) to BNO055_ERROR_OUT_OF_RANGE,
/// anything else to BNO055_ERROR_FAILED. `action` returns the result itself.
template <typename Action>
bno055_result withDevice(bno055_handle handle, Action action) noexcept {
    if (handle == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    try {
        return action(handle->device);
    } catch (const std::invalid_argument&) {
        return BNO055_ERROR_OUT_OF_RANGE;
    } catch (...) {
        return BNO055_ERROR_FAILED;
    }
}

}  // namespace navletcapi

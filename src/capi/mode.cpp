// SPDX-License-Identifier: MIT
// The C interface's modes: the operating mode, the power state, the clock
// source and the axis placement.
#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::modeFromC;
using navletcapi::onDevice;
using navletcapi::ReportsNothing;
using navletcapi::ReportsResult;
using navletcapi::ReportsValueOr;
using navletcapi::toC;
using navletlib::BNO055;

namespace {

/// AXIS_MAP_CONFIG: x, y and z (two bits each) name three different axes
/// (0, 1, 2), and the top two bits are clear.
bool isAxisRemap(int value) noexcept {
    // Checked before the fields are split, because the masks below look at six bits only: 0x64
    // would otherwise decode exactly like 0x24 and pass.
    if (value < 0 || value > 0x3F) {
        return false;
    }
    const int x = value & 0x03;
    const int y = (value >> 2) & 0x03;
    const int z = (value >> 4) & 0x03;
    // 0x24 gives x=0, y=1, z=2 and passes; 0x20 gives x=0, y=0, z=2 and fails because x equals y.
    // The code 3 names no axis, so 0x3F fails too.
    return x != 3 && y != 3 && z != 3 && x != y && y != z && x != z;
}

}  // namespace

extern "C" {

void bno055_set_mode(bno055_handle handle, int mode) {
    onDevice<ReportsNothing>(handle, [mode](BNO055& d) { d.setMode(modeFromC(mode)); });
}

int bno055_get_mode(bno055_handle handle) {
    // The fallback 0 is an ordinary int, so it looks the same as a mode whose code is 0;
    // bno055_read_mode keeps the result apart from the mode.
    return onDevice<ReportsValueOr<int, 0>>(handle, [](BNO055& d) { return toC(d.getMode()); });
}

bno055_result bno055_read_mode(bno055_handle handle, int* mode) {
    return onDevice<ReportsResult>(
        handle,
        [mode](BNO055& d) {
            *mode = toC(d.getMode());
            return BNO055_OK;
        },
        mode);
}

void bno055_set_ext_crystal_use(bno055_handle handle, bool use) {
    onDevice<ReportsNothing>(handle, [use](BNO055& d) { d.setExtCrystalUse(use); });
}

void bno055_enter_suspend_mode(bno055_handle handle) {
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.enterSuspendMode(); });
}

void bno055_enter_normal_mode(bno055_handle handle) {
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.enterNormalMode(); });
}

bno055_result bno055_set_axis_remap(bno055_handle handle, int remap) {
    return onDevice<ReportsResult>(handle, [remap](BNO055& d) {
        // The check precedes the cast, so a map that repeats an axis never reaches the device.
        if (!isAxisRemap(remap)) {
            return BNO055_ERROR_OUT_OF_RANGE;
        }
        d.setAxisRemap(static_cast<navletlib::AxisMapConfig>(remap));
        return BNO055_OK;
    });
}

bno055_result bno055_set_axis_sign(bno055_handle handle, int sign) {
    return onDevice<ReportsResult>(handle, [sign](BNO055& d) {
        // 0 to 7 are the values that fit three bits; 8 would set a fourth bit and is refused
        // before the cast.
        if (sign < 0 || sign > 7) {
            return BNO055_ERROR_OUT_OF_RANGE;
        }
        d.setAxisSign(static_cast<navletlib::AxisMapSign>(sign));
        return BNO055_OK;
    });
}

}  // extern "C"

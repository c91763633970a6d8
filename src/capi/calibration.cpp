// SPDX-License-Identifier: MIT
// The C interface's calibration: its status, the offsets as a record or as
// the chip's block, the calibration file and auto-calibration.
#include <cstring>

#include "capi/boundary.hpp"
#include "navlet.h"

using navletcapi::fromC;
using navletcapi::onDevice;
using navletcapi::readInto;
using navletcapi::ReportsNothing;
using navletcapi::ReportsResult;
using navletcapi::ReportsSuccess;
using navletcapi::toC;
using navletlib::BNO055;

extern "C" {

bool bno055_get_calibration_status(bno055_handle handle, bno055_calibration_status* out) {
    return readInto(handle, out, &BNO055::getCalibrationStatus);
}

// Reduces the status from the same getter that bno055_get_calibration_status uses to one yes or
// no. A caller that needs to know which sensor is still short has to read the status record
// instead.
bool bno055_is_fully_calibrated(bno055_handle handle) {
    return onDevice<ReportsSuccess>(
        handle, [](BNO055& d) { return d.getCalibrationStatus().isFullyCalibrated(); });
}

bno055_result bno055_get_sensor_offsets(bno055_handle handle, bno055_offsets* out) {
    return onDevice<ReportsResult>(
        handle,
        [out](BNO055& d) {
            // The read goes into a local record that is converted to *out only after success, so a
            // failed read leaves the caller's record as it was.
            navletlib::Offsets offsets;
            if (!d.getSensorOffsets(offsets)) {
                return BNO055_ERROR_IO;
            }
            *out = toC(offsets);
            return BNO055_OK;
        },
        out);
}

bno055_result bno055_set_sensor_offsets(bno055_handle handle, const bno055_offsets* offsets) {
    return onDevice<ReportsResult>(
        handle,
        [offsets](BNO055& d) {
            // The record is copied as a whole by fromC, which rests on the layout checks in
            // conversions.hpp. BNO055_OK says that the setter returned, as the lambda examines no
            // result from it.
            d.setSensorOffsets(fromC(*offsets));
            return BNO055_OK;
        },
        offsets);
}

bno055_result bno055_get_sensor_offset_block(bno055_handle handle, uint8_t* out) {
    return onDevice<ReportsResult>(
        handle,
        [out](BNO055& d) {
            BNO055::OffsetBlock block{};
            if (!d.getSensorOffsets(block)) {
                return BNO055_ERROR_IO;
            }
            // The caller's buffer must hold BNO055_OFFSET_BLOCK_SIZE bytes. A static_assert ties
            // that constant to the size of OffsetBlock, and no length is passed that could be
            // tested here.
            std::memcpy(out, block.data(), block.size());
            return BNO055_OK;
        },
        out);
}

bno055_result bno055_set_sensor_offset_block(bno055_handle handle, const uint8_t* block) {
    return onDevice<ReportsResult>(
        handle,
        [block](BNO055& d) {
            BNO055::OffsetBlock value{};
            // Reads the full block size whatever the caller supplied, so a shorter array would be
            // read past its end.
            std::memcpy(value.data(), block, value.size());
            d.setSensorOffsets(value);
            return BNO055_OK;
        },
        block);
}

bool bno055_save_calibration_file(bno055_handle handle, const char* path) {
    // fromC measures the path with strlen and makes a view of the caller's own characters, not a
    // copy. The path must therefore be zero-terminated and stay unchanged during the call.
    return onDevice<ReportsSuccess>(
        handle, [path](BNO055& d) { return d.saveCalibrationFile(fromC(path)); }, path);
}

bool bno055_load_calibration_file(bno055_handle handle, const char* path) {
    return onDevice<ReportsSuccess>(
        handle, [path](BNO055& d) { return d.loadCalibrationFile(fromC(path)); }, path);
}

void bno055_enable_auto_calibration(bno055_handle handle, const char* path) {
    onDevice<ReportsNothing>(
        handle, [path](BNO055& d) { d.enableAutoCalibration(fromC(path)); }, path);
}

void bno055_disable_auto_calibration(bno055_handle handle) {
    onDevice<ReportsNothing>(handle, [](BNO055& d) { d.disableAutoCalibration(); });
}

}  // extern "C"

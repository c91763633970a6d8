// SPDX-License-Identifier: MIT
// Registration functions of the libnavlet module, called in this order by
// the module's exec step (module.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace navletpy {

/// The enumerations OpMode, AxisMapConfig, AxisMapSign, then the value
/// classes Vector3, Quaternion, CalibrationStatus, Diagnostics,
/// RawSensorData and AllData.
void bindTypes(pybind11::module_& m);

/// The enumerations SystemStatus and SystemErrorCode and the value classes
/// ChipInfo and SelfTestResult.
void bindHealth(pybind11::module_& m);
/// LinkHealth, RefusedReadings, ReaderPace.
void bindLinkHealth(pybind11::module_& m);

/// The enumerations of the sensors' settings and the records AccelConfig,
/// GyroConfig and MagConfig.
void bindSensorSettings(pybind11::module_& m);

/// The motion events: MotionEvent, NoMotionKind, MotionAxes and the records
/// of each event's settings.
void bindMotionEvents(pybind11::module_& m);

/// UARTConfig, the device class BNO055 and the function to_euler_degrees.
void bindDevice(pybind11::module_& m);

/// VirtualChip, the simulated sensor behind a pseudo-terminal.
void bindSim(pybind11::module_& m);

}  // namespace navletpy

// SPDX-License-Identifier: MIT
// The channels of a navlet recording: one per kind of message, each JSON
// with a JSON schema. Message times are the readings' own time stamps
// (CLOCK_MONOTONIC at the end of the reading's bus transaction) moved onto the
// wall clock by one offset taken at the start, so that the spacing of the
// readings is exactly as the reader saw it.
#pragma once

#include <cstddef>

namespace navletrecording {

inline constexpr const char* kProfile = "";  ///< no ROS profile: plain JSON channels
inline constexpr const char* kMessageEncoding = "json";
inline constexpr const char* kSchemaEncoding = "jsonschema";

/// Every all-data reading: "raw" holds the 45 output bytes (registers 0x08
/// to 0x34) as 90 lower-case hex digits, beside the values in SI units.
inline constexpr const char* kReadingTopic = "/navlet/reading";
inline constexpr const char* kReadingSchema = "navlet.Reading";
/// The calibration levels: "calib_stat" is the CALIB_STAT byte itself.
inline constexpr const char* kCalibrationTopic = "/navlet/calibration";
inline constexpr const char* kCalibrationSchema = "navlet.Calibration";
/// Mode and configuration: "opr_mode" is the OPR_MODE value the readings came in.
inline constexpr const char* kConfigurationTopic = "/navlet/configuration";
inline constexpr const char* kConfigurationSchema = "navlet.Configuration";
inline constexpr const char* kIdentityTopic = "/navlet/identity";
inline constexpr const char* kIdentitySchema = "navlet.Identity";
inline constexpr const char* kDiagnosticsTopic = "/navlet/diagnostics";
inline constexpr const char* kDiagnosticsSchema = "navlet.Diagnostics";
/// The orientation of every reading as a frame transform that 3-D viewers show.
inline constexpr const char* kTransformTopic = "/tf";
inline constexpr const char* kTransformSchema = "foxglove.FrameTransform";

/// Field names the replay reads back.
inline constexpr const char* kRawField = "raw";
inline constexpr const char* kCalibStatField = "calib_stat";
inline constexpr const char* kOprModeField = "opr_mode";

/// The output window a reading carries.
inline constexpr std::size_t kWindowLen = 45;

}  // namespace navletrecording

// SPDX-License-Identifier: MIT
// The messages of a navlet recording as JSON, and the JSON schema of each
// channel (see navletrecording/topics.hpp for the channels).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "navletlib/bno055.hpp"
#include "reading_window.hpp"

namespace navlet::cli {

namespace schema {
extern const std::string_view kReading;
extern const std::string_view kCalibration;
extern const std::string_view kConfiguration;
extern const std::string_view kIdentity;
extern const std::string_view kDiagnostics;
extern const std::string_view kFrameTransform;
}  // namespace schema

/// One all-data reading: its output window in hex and its values.
std::string readingMessage(const navletlib::BNO055::AllData& reading, const OutputWindow& window);
/// The reading's orientation as a transform of the frame "navlet" in the
/// frame "world" at `timeNs` (wall clock).
std::string transformMessage(const navletlib::Quaternion& q, std::uint64_t timeNs);
std::string calibrationMessage(const navletlib::CalibrationStatus& levels);
std::string diagnosticsMessage(const navletlib::Diagnostics& d);

/// What the readings were taken in. The sensors' settings are empty when
/// they could not be read.
struct RecordedConfiguration {
    navletlib::OpMode mode = navletlib::OpMode::NDOF;
    std::string_view modeName;
    std::optional<navletlib::AccelConfig> accel;
    std::optional<navletlib::GyroConfig> gyro;
    std::optional<navletlib::MagConfig> mag;
};
std::string configurationMessage(const RecordedConfiguration& c);

struct RecordedIdentity {
    std::optional<navletlib::ChipInfo> chip;
    std::optional<navletlib::UniqueId> uniqueId;
    std::optional<navletlib::SelfTestResult> selfTest;
    std::string bus;  ///< the bus and address, as the program names them
};
std::string identityMessage(const RecordedIdentity& i);

}  // namespace navlet::cli

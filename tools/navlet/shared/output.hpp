// SPDX-License-Identifier: MIT
// Text forms of one stream sample: CSV and JSON lines for pipes, a table for
// people. Units: time s, angles degrees, acceleration m/s², magnetic field
// µT, angular rate rad/s, temperature °C.
#pragma once

#include <optional>
#include <string>

#include "navletlib/bno055.hpp"

namespace navlet::cli {

enum class Format { Table, Csv, Jsonl };

struct Sample {
    double t = 0;      ///< seconds since the stream started (monotonic clock)
    bool raw = false;  ///< only accel, mag and gyro are set
    navletlib::BNO055::AllData data;
    std::optional<navletlib::CalibrationStatus> calibration;  ///< latest levels, if read
};

/// The CSV header line (no newline) for all-outputs or raw samples.
std::string csvHeader(bool raw);
/// One CSV row (no newline); calibration columns are empty when unknown.
std::string csvRow(const Sample& sample);
/// One JSON object on one line (no newline); "calibration" is null when unknown.
std::string jsonLine(const Sample& sample);
/// A few aligned lines, each ending in a newline.
std::string tableBlock(const Sample& sample);

/// Appends the printf-style text (at most 255 bytes) to `out`.
[[gnu::format(printf, 2, 3)]] void append(std::string& out, const char* format, ...);
/// Appends `,"name":[x,y,z]`.
void jsonVector(std::string& out, const char* name, const navletlib::Vector3& v);

/// Euler angles of a sample in degrees: roll, pitch, heading.
navletlib::Vector3 eulerDegrees(const navletlib::BNO055::AllData& data);

}  // namespace navlet::cli

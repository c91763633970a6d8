// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <cstdarg>
#include <cstdio>

namespace navlet::cli {

namespace {

// Formats one Sample as a CSV row, a JSON line or a table block, each built up piece by piece in a
// string through append. The three forms follow the same plan: time, then orientation, then the
// three measured vectors, then the derived vectors and temperature, then calibration. A raw sample
// skips orientation, derived vectors and temperature in all of them. Angles pass through
// eulerDegrees, which uses this factor, 180 divided by pi, to turn radians into degrees.
constexpr float kDegreesPerRadian = 57.29577951f;

void csvVector(std::string& out, const navletlib::Vector3& v) {
    append(out, ",%.4f,%.4f,%.4f", v.x, v.y, v.z);
}

void tableVector(std::string& out, const char* name, const char* unit,
                 const navletlib::Vector3& v) {
    append(out, "%-13s %10.4f %10.4f %10.4f  %s\n", name, v.x, v.y, v.z, unit);
}

}  // namespace

void append(std::string& out, const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, not what it stored. A text of 300
    // characters returns 300 while the buffer holds 255 and a terminator, so the length is cut to
    // 255 below. A negative result, an encoding error, appends nothing.
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n > 0)
        out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n)
                                                                 : sizeof buf - 1);
}

void jsonVector(std::string& out, const char* name, const navletlib::Vector3& v) {
    // The leading comma means this must follow another member of an open object. The name is
    // written as it is, without JSON escaping.
    append(out, ",\"%s\":[%.4f,%.4f,%.4f]", name, v.x, v.y, v.z);
}

navletlib::Vector3 eulerDegrees(const navletlib::BNO055::AllData& data) {
    return {data.euler.x * kDegreesPerRadian, data.euler.y * kDegreesPerRadian,
            data.euler.z * kDegreesPerRadian};
}

// The columns must stay in step with csvRow, in order and in number: 14 for raw samples and 28 for
// full ones. A column added here needs its value there, under the same raw condition.
std::string csvHeader(bool raw) {
    std::string h = "t";
    if (!raw)
        h += ",roll,pitch,heading,qw,qx,qy,qz";
    h += ",accel_x,accel_y,accel_z,mag_x,mag_y,mag_z,gyro_x,gyro_y,gyro_z";
    if (!raw)
        h += ",linear_x,linear_y,linear_z,gravity_x,gravity_y,gravity_z,temp";
    h += ",cal_sys,cal_gyro,cal_accel,cal_mag";
    return h;
}

std::string csvRow(const Sample& s) {
    std::string out;
    const auto& d = s.data;
    append(out, "%.6f", s.t);
    if (!s.raw) {
        const auto e = eulerDegrees(d);
        append(out, ",%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.5f", e.x, e.y, e.z, d.quat.w, d.quat.x,
               d.quat.y, d.quat.z);
    }
    csvVector(out, d.accel);
    csvVector(out, d.mag);
    csvVector(out, d.gyro);
    if (!s.raw) {
        csvVector(out, d.linear_accel);
        csvVector(out, d.gravity);
        append(out, ",%d", d.temp);
    }
    if (s.calibration) {
        const auto& c = *s.calibration;
        append(out, ",%u,%u,%u,%u", c.sys, c.gyro, c.accel, c.mag);
    } else {
        // Each comma opens one empty field, so the row keeps the four calibration columns the
        // header promises.
        out += ",,,,";
    }
    return out;
}

std::string jsonLine(const Sample& s) {
    std::string out;
    const auto& d = s.data;
    // The brace opened here is closed by the calibration branch at the end, which writes its
    // member in both cases. A new member therefore has to go before that branch.
    append(out, "{\"t\":%.6f", s.t);
    if (!s.raw) {
        const auto e = eulerDegrees(d);
        append(out, ",\"euler\":{\"roll\":%.4f,\"pitch\":%.4f,\"heading\":%.4f}", e.x, e.y, e.z);
        append(out, ",\"quat\":{\"w\":%.5f,\"x\":%.5f,\"y\":%.5f,\"z\":%.5f}", d.quat.w, d.quat.x,
               d.quat.y, d.quat.z);
    }
    jsonVector(out, "accel", d.accel);
    jsonVector(out, "mag", d.mag);
    jsonVector(out, "gyro", d.gyro);
    if (!s.raw) {
        jsonVector(out, "linear", d.linear_accel);
        jsonVector(out, "gravity", d.gravity);
        append(out, ",\"temp\":%d", d.temp);
    }
    if (s.calibration) {
        const auto& c = *s.calibration;
        // The first closing brace ends the calibration object, the second the whole line.
        append(out, ",\"calibration\":{\"sys\":%u,\"gyro\":%u,\"accel\":%u,\"mag\":%u}}", c.sys,
               c.gyro, c.accel, c.mag);
    } else {
        out += ",\"calibration\":null}";
    }
    return out;
}

std::string tableBlock(const Sample& s) {
    std::string out;
    const auto& d = s.data;
    // Labels take 13 characters and numbers 10 in these rows, which is what keeps values under
    // their headings. A longer label would push its row out of line.
    append(out, "%-13s %10.3f s\n", "time", s.t);
    if (!s.raw) {
        const auto e = eulerDegrees(d);
        append(out, "%-13s %10s %10s %10s\n", "", "roll", "pitch", "heading");
        append(out, "%-13s %10.2f %10.2f %10.2f  deg\n", "orientation", e.x, e.y, e.z);
        append(out, "%-13s %10.4f %10.4f %10.4f %10.4f  (w x y z)\n", "quaternion", d.quat.w,
               d.quat.x, d.quat.y, d.quat.z);
    }
    // Headings for the vector rows below; the orientation rows above carry their own, since their
    // columns are roll, pitch and heading.
    append(out, "%-13s %10s %10s %10s\n", "", "x", "y", "z");
    tableVector(out, "accel", "m/s^2", d.accel);
    tableVector(out, "mag", "uT", d.mag);
    tableVector(out, "gyro", "rad/s", d.gyro);
    if (!s.raw) {
        tableVector(out, "linear accel", "m/s^2", d.linear_accel);
        tableVector(out, "gravity", "m/s^2", d.gravity);
        append(out, "%-13s %10d C\n", "temperature", d.temp);
    }
    if (s.calibration) {
        const auto& c = *s.calibration;
        append(out, "%-13s sys %u/3  gyro %u/3  accel %u/3  mag %u/3\n", "calibration", c.sys,
               c.gyro, c.accel, c.mag);
    } else {
        append(out, "%-13s unknown\n", "calibration");
    }
    return out;
}

}  // namespace navlet::cli

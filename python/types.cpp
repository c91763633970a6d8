// SPDX-License-Identifier: MIT
// Enumerations and value classes of the libnavlet module.
//
// Enumerations are classic pybind11 enums whose members are also exported as
// module attributes. Because AxisMapSign is registered after AxisMapConfig,
// the module-level P0..P7 end up as the AxisMapSign members.
//
// Value classes use the default holder and def_readwrite throughout: nested
// Vector3/Quaternion attributes are references into their container (the
// container stays alive while one is held), and assigning copies in.
#include <cstdarg>
#include <cstdio>
#include <string>

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "navletlib/bno055.hpp"
#include "navletlib/types.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

namespace {

using navletlib::AxisMapConfig;
using navletlib::AxisMapSign;
using navletlib::BNO055;
using navletlib::CalibrationStatus;
using navletlib::Diagnostics;
using navletlib::OpMode;
using navletlib::Quaternion;
using navletlib::Vector3;

/// printf-style formatting into a string of whatever length it takes ("%f"
/// of a large float runs to dozens of digits).
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...) {
    // The text is made in two passes over the same arguments: the first only measures, the second
    // writes into a string of exactly that size, so no fixed buffer can cut a long number short.
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, and reading a va_list again after vsnprintf has walked it
    // is undefined, so the copy has to be taken before that first call.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // The measured size leaves out the terminating null. A negative result, which reports a
    // formatting error, gives an empty string and skips the second pass.
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        // The extra one leaves room for the terminator, which lands on the null std::string
        // already keeps after its last character. For "%u" with 12 the size is 2 and the limit 3;
        // a limit of 2 would lose the last digit.
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    // A copied va_list needs its own va_end, also when the second pass was skipped.
    va_end(again);
    return text;
}

/// Floats are printed as "%f" prints them widened to double.
double wide(float value) {
    return static_cast<double>(value);
}

std::string vectorRepr(const Vector3& v) {
    return format("<Vector3 x=%f y=%f z=%f>", wide(v.x), wide(v.y), wide(v.z));
}

std::string quaternionRepr(const Quaternion& q) {
    return format("<Quaternion w=%f x=%f y=%f z=%f>", wide(q.w), wide(q.x), wide(q.y), wide(q.z));
}

std::string calibrationRepr(const CalibrationStatus& c) {
    // "%u" needs an unsigned int. The braces refuse a narrowing conversion, so a field changed to
    // a wider or signed type stops the build here instead of printing a wrong number.
    return format("<CalibrationStatus sys=%u gyro=%u accel=%u mag=%u>", unsigned{c.sys},
                  unsigned{c.gyro}, unsigned{c.accel}, unsigned{c.mag});
}

std::string diagnosticsRepr(const Diagnostics& d) {
    return format("<Diagnostics write_failures=%u read_failures=%u reconnect_attempts=%u>",
                  unsigned{d.write_failures}, unsigned{d.read_failures},
                  unsigned{d.reconnect_attempts});
}

std::string rawRepr(const BNO055::RawSensorData& r) {
    // Arguments meet the placeholders by position alone. The format attribute checks their types
    // but not their order, so swapping mag and gyro would still compile.
    return format("<RawSensorData accel=(%f,%f,%f) mag=(%f,%f,%f) gyro=(%f,%f,%f)>",
                  wide(r.accel.x), wide(r.accel.y), wide(r.accel.z), wide(r.mag.x), wide(r.mag.y),
                  wide(r.mag.z), wide(r.gyro.x), wide(r.gyro.y), wide(r.gyro.z));
}

std::string allDataRepr(const BNO055::AllData& a) {
    // A short form: just the acceleration and the temperature are printed, and the other readings
    // are reached through their attributes.
    return format("<AllData accel=(%f,%f,%f) temp=%d>", wide(a.accel.x), wide(a.accel.y),
                  wide(a.accel.z), int{a.temp});
}

void bindEnums(py::module_& m) {
    // export_values sets each member name on the module too, replacing whatever attribute already
    // has that name, so check new member names against the rest of the module.
    py::enum_<OpMode>(m, "OpMode")
        .value("Config", OpMode::Config)
        .value("AccOnly", OpMode::AccOnly)
        .value("MagOnly", OpMode::MagOnly)
        .value("GyroOnly", OpMode::GyroOnly)
        .value("AccMag", OpMode::AccMag)
        .value("AccGyro", OpMode::AccGyro)
        .value("MagGyro", OpMode::MagGyro)
        .value("AMG", OpMode::AMG)
        .value("IMUPlus", OpMode::IMUPlus)
        .value("Compass", OpMode::Compass)
        .value("M4G", OpMode::M4G)
        .value("NDOF_FMC_Off", OpMode::NDOF_FMC_Off)
        .value("NDOF", OpMode::NDOF)
        .export_values();

    // Python code has to write AxisMapConfig.P1 in full to get a member of this enumeration. The
    // bare module-level P1 has the other type, and pybind11 doesn't convert one enumeration to the
    // other.
    py::enum_<AxisMapConfig>(m, "AxisMapConfig")
        .value("P0", AxisMapConfig::P0)
        .value("P1", AxisMapConfig::P1)
        .value("P2", AxisMapConfig::P2)
        .value("P3", AxisMapConfig::P3)
        .value("P4", AxisMapConfig::P4)
        .value("P5", AxisMapConfig::P5)
        .value("P6", AxisMapConfig::P6)
        .value("P7", AxisMapConfig::P7)
        .export_values();

    // Moving this block above AxisMapConfig would silently change the type of the module-level P0
    // to P7.
    py::enum_<AxisMapSign>(m, "AxisMapSign")
        .value("P0", AxisMapSign::P0)
        .value("P1", AxisMapSign::P1)
        .value("P2", AxisMapSign::P2)
        .value("P3", AxisMapSign::P3)
        .value("P4", AxisMapSign::P4)
        .value("P5", AxisMapSign::P5)
        .value("P6", AxisMapSign::P6)
        .value("P7", AxisMapSign::P7)
        .export_values();
}

void bindValues(py::module_& m) {
    py::class_<Vector3>(m, "Vector3")
        .def(py::init([](float x, float y, float z) {
                 // Arguments left out in Python take the defaults below, so Vector3(y=2) gives (0,
                 // 2, 0).
                 return Vector3{x, y, z};
             }),
             "x"_a = 0.0f, "y"_a = 0.0f, "z"_a = 0.0f)
        .def_readwrite("x", &Vector3::x)
        .def_readwrite("y", &Vector3::y)
        .def_readwrite("z", &Vector3::z)
        .def("__repr__", &vectorRepr);

    py::class_<Quaternion>(m, "Quaternion")
        .def(py::init([](float w, float x, float y, float z) {
                 // The values go in by position, w first, so this order must stay in step with
                 // Quaternion's own. With no arguments the result is (1, 0, 0, 0), the identity
                 // rotation rather than an all-zero quaternion.
                 return Quaternion{w, x, y, z};
             }),
             "w"_a = 1.0f, "x"_a = 0.0f, "y"_a = 0.0f, "z"_a = 0.0f)
        .def_readwrite("w", &Quaternion::w)
        .def_readwrite("x", &Quaternion::x)
        .def_readwrite("y", &Quaternion::y)
        .def_readwrite("z", &Quaternion::z)
        .def("__repr__", &quaternionRepr);

    // No constructor is bound, so calling CalibrationStatus() in Python raises TypeError;
    // instances come from C++ code that returns them.
    py::class_<CalibrationStatus>(m, "CalibrationStatus")
        .def_readwrite("sys", &CalibrationStatus::sys)
        .def_readwrite("gyro", &CalibrationStatus::gyro)
        .def_readwrite("accel", &CalibrationStatus::accel)
        .def_readwrite("mag", &CalibrationStatus::mag)
        .def("is_fully_calibrated", &CalibrationStatus::isFullyCalibrated)
        .def("__repr__", &calibrationRepr);

    py::class_<Diagnostics>(m, "Diagnostics")
        .def_readwrite("write_failures", &Diagnostics::write_failures)
        .def_readwrite("read_failures", &Diagnostics::read_failures)
        .def_readwrite("reconnect_attempts", &Diagnostics::reconnect_attempts)
        .def_readwrite("unexpected_resets", &Diagnostics::unexpected_resets)
        .def("__repr__", &diagnosticsRepr);

    using RawSensorData = BNO055::RawSensorData;
    // Vector3 is registered by now, so pybind11 can put its Python name, not the C++ one, into the
    // signatures of these properties.
    py::class_<RawSensorData>(m, "RawSensorData")
        .def_readwrite("accel", &RawSensorData::accel)
        .def_readwrite("mag", &RawSensorData::mag)
        .def_readwrite("gyro", &RawSensorData::gyro)
        .def("__repr__", &rawRepr);

    using AllData = BNO055::AllData;
    // The bound default constructor lets Python code create an AllData itself and fill in its
    // fields, which RawSensorData doesn't allow.
    py::class_<AllData>(m, "AllData")
        .def(py::init<>())
        .def_readwrite("accel", &AllData::accel)
        .def_readwrite("mag", &AllData::mag)
        .def_readwrite("gyro", &AllData::gyro)
        .def_readwrite("euler", &AllData::euler)
        .def_readwrite("linear_accel", &AllData::linear_accel)
        .def_readwrite("gravity", &AllData::gravity)
        .def_readwrite("quat", &AllData::quat)
        .def_readwrite("temp", &AllData::temp)
        .def("__repr__", &allDataRepr);
}

}  // namespace

// Must run before any binding that uses one of these types as a default argument, since pybind11
// converts defaults to Python objects at registration and fails on an unregistered type.
void bindTypes(py::module_& m) {
    bindEnums(m);
    bindValues(m);
}

}  // namespace navletpy

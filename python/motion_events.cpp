// SPDX-License-Identifier: MIT
// The motion events in the libnavlet module: the enumerations MotionEvent and
// NoMotionKind and the records of each event's settings.
#include <string>

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "navletlib/types.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace navletpy {

namespace {

using namespace navletlib;

// Gives Python the motion-event enumerations and one mutable settings record per event, each with
// keyword defaults, equality and a readable text form. A default-constructed C++ record supplies
// the keyword defaults, so the two languages share one set of values. Registration order matters:
// pybind11 turns a default argument into a Python object at the moment the constructor is bound,
// so the enumerations, MotionAxes and GyroHighRateAxis must come before the records that use them.
// The two text overloads serve the `__repr__` lambdas.
std::string text(double v) {
    // Python's own float repr gives the shortest text that reads back to the same value: 62.5
    // stays "62.5", where std::to_string would give "62.500000". It needs the interpreter lock,
    // which a `__repr__` call holds.
    return std::string(py::repr(py::float_(v)));
}

// Lists the watched axes in x, y, z order: x and z give "xz", and no axis at all gives an empty
// string.
std::string text(const MotionAxes& a) {
    // The first piece is made a std::string because two plain string literals cannot be joined
    // with +.
    return std::string(a.x ? "x" : "") + (a.y ? "y" : "") + (a.z ? "z" : "");
}

}  // namespace

void bindMotionEvents(py::module_& m) {
    // Without export_values() the members stay inside their class, so Python writes
    // MotionEvent.AccelHighG.
    py::enum_<MotionEvent>(m, "MotionEvent",
                           "The chip's motion events; the values are their INT_STA bit numbers.")
        .value("GyroAnyMotion", MotionEvent::GyroAnyMotion)
        .value("GyroHighRate", MotionEvent::GyroHighRate)
        .value("AccelHighG", MotionEvent::AccelHighG)
        .value("AccelAnyMotion", MotionEvent::AccelAnyMotion)
        .value("AccelNoMotion", MotionEvent::AccelNoMotion);
    // Must precede NoMotionConfig, whose constructor has a default of this type; otherwise the
    // module fails to import.
    py::enum_<NoMotionKind>(m, "NoMotionKind",
                            "Which event the no-/slow-motion interrupt reports (ACC_NM_SET bit 0).")
        .value("SlowMotion", NoMotionKind::SlowMotion)
        .value("NoMotion", NoMotionKind::NoMotion);

    // Binding equality without a hash makes pybind11 mark the class unhashable, which suits a
    // record whose fields can change. The same holds for the records below.
    py::class_<MotionAxes>(m, "MotionAxes", "The sensor axes an event watches (all by default).")
        .def(py::init<bool, bool, bool>(), "x"_a = true, "y"_a = true, "z"_a = true)
        .def_readwrite("x", &MotionAxes::x)
        .def_readwrite("y", &MotionAxes::y)
        .def_readwrite("z", &MotionAxes::z)
        .def(py::self == py::self)
        .def("__repr__", [](const MotionAxes& a) { return "<MotionAxes " + text(a) + ">"; });

    // Read during binding alone: pybind11 converts the values into Python defaults, so this local
    // may go when the function returns.
    const AnyMotionConfig am;
    // The third argument of arg_v is the text that help() shows for the default, in place of the
    // object's repr. The constructor takes the axes by value, so records made with the default do
    // not share one MotionAxes. Reading `axes` gives a reference into the record, so `c.axes.x =
    // False` changes the record itself.
    py::class_<AnyMotionConfig>(
        m, "AnyMotionConfig",
        "Accelerometer any-motion: the slope between successive samples exceeds threshold_mg on a "
        "watched axis for duration_samples (1-4) samples in a row. Shares its axes with no-motion.")
        .def(py::init<double, std::uint8_t, MotionAxes>(), "threshold_mg"_a = am.threshold_mg,
             "duration_samples"_a = am.duration_samples, py::arg_v("axes", am.axes, "MotionAxes()"))
        .def_readwrite("threshold_mg", &AnyMotionConfig::threshold_mg)
        .def_readwrite("duration_samples", &AnyMotionConfig::duration_samples)
        .def_readwrite("axes", &AnyMotionConfig::axes)
        .def(py::self == py::self)
        .def("__repr__", [](const AnyMotionConfig& c) {
            // std::to_string promotes the 8-bit count to int and prints digits, where a stream
            // would print a character. For example: `<AnyMotionConfig threshold_mg=62.5
            // duration_samples=2 axes=xz>`.
            return "<AnyMotionConfig threshold_mg=" + text(c.threshold_mg) +
                   " duration_samples=" + std::to_string(c.duration_samples) +
                   " axes=" + text(c.axes) + ">";
        });

    const NoMotionConfig nm;
    // The unit of `duration` follows `kind`: 20 means 20 seconds for NoMotion, while 3 means 3
    // samples for SlowMotion. The field is 16 bits wide because 336 would not fit in 8.
    py::class_<NoMotionConfig>(
        m, "NoMotionConfig",
        "No-motion: the slope stays below threshold_mg for duration seconds (1-16, 20-80 in steps "
        "of 4, 88-336 in steps of 8). Slow-motion: it exceeds it for duration samples (1-4).")
        .def(py::init<NoMotionKind, double, std::uint16_t, MotionAxes>(), "kind"_a = nm.kind,
             "threshold_mg"_a = nm.threshold_mg, "duration"_a = nm.duration,
             py::arg_v("axes", nm.axes, "MotionAxes()"))
        .def_readwrite("kind", &NoMotionConfig::kind)
        .def_readwrite("threshold_mg", &NoMotionConfig::threshold_mg)
        .def_readwrite("duration", &NoMotionConfig::duration)
        .def_readwrite("axes", &NoMotionConfig::axes)
        .def(py::self == py::self)
        .def("__repr__", [](const NoMotionConfig& c) {
            // The enumeration goes through its Python object to get a name, such as
            // NoMotionKind.NoMotion, instead of a number.
            return "<NoMotionConfig kind=" + std::string(py::str(py::cast(c.kind))) +
                   " threshold_mg=" + text(c.threshold_mg) +
                   " duration=" + std::to_string(c.duration) + " axes=" + text(c.axes) + ">";
        });

    const HighGConfig hg;
    // Here the duration is a floating-point number of milliseconds, so 6 reads back and prints as
    // 6.0.
    py::class_<HighGConfig>(m, "HighGConfig",
                            "Accelerometer high-g: |acceleration| on a watched axis exceeds "
                            "threshold_mg for duration_ms (2-512 ms in steps of 2).")
        .def(py::init<double, double, MotionAxes>(), "threshold_mg"_a = hg.threshold_mg,
             "duration_ms"_a = hg.duration_ms, py::arg_v("axes", hg.axes, "MotionAxes()"))
        .def_readwrite("threshold_mg", &HighGConfig::threshold_mg)
        .def_readwrite("duration_ms", &HighGConfig::duration_ms)
        .def_readwrite("axes", &HighGConfig::axes)
        .def(py::self == py::self)
        .def("__repr__", [](const HighGConfig& c) {
            return "<HighGConfig threshold_mg=" + text(c.threshold_mg) +
                   " duration_ms=" + text(c.duration_ms) + " axes=" + text(c.axes) + ">";
        });

    const GyroAnyMotionConfig gam;
    // The two sample counts have the same type and stand side by side, so swapped positional
    // arguments would still convert; the order here must match the C++ record. An integer outside
    // 0 to 255 is refused with TypeError.
    py::class_<GyroAnyMotionConfig>(
        m, "GyroAnyMotionConfig",
        "Gyroscope any-motion: the slope of the rate exceeds threshold_dps for slope_samples "
        "(4, 8, 12, 16) samples; awake_samples is 8, 16, 32 or 64.")
        .def(py::init<double, std::uint8_t, std::uint8_t, MotionAxes>(),
             "threshold_dps"_a = gam.threshold_dps, "slope_samples"_a = gam.slope_samples,
             "awake_samples"_a = gam.awake_samples, py::arg_v("axes", gam.axes, "MotionAxes()"))
        .def_readwrite("threshold_dps", &GyroAnyMotionConfig::threshold_dps)
        .def_readwrite("slope_samples", &GyroAnyMotionConfig::slope_samples)
        .def_readwrite("awake_samples", &GyroAnyMotionConfig::awake_samples)
        .def_readwrite("axes", &GyroAnyMotionConfig::axes)
        .def(py::self == py::self)
        .def("__repr__", [](const GyroAnyMotionConfig& c) {
            return "<GyroAnyMotionConfig threshold_dps=" + text(c.threshold_dps) +
                   " slope_samples=" + std::to_string(c.slope_samples) +
                   " awake_samples=" + std::to_string(c.awake_samples) + " axes=" + text(c.axes) +
                   ">";
        });

    const GyroHighRateAxis hra;
    // Registered ahead of GyroHighRateConfig, which takes three of these as defaults. The 2.5 ms
    // step is why the duration is a double.
    py::class_<GyroHighRateAxis>(m, "GyroHighRateAxis",
                                 "High-rate on one axis: |rate| exceeds threshold_dps for "
                                 "duration_ms (2.5-640 ms in steps of 2.5).")
        .def(py::init<double, double>(), "threshold_dps"_a = hra.threshold_dps,
             "duration_ms"_a = hra.duration_ms)
        .def_readwrite("threshold_dps", &GyroHighRateAxis::threshold_dps)
        .def_readwrite("duration_ms", &GyroHighRateAxis::duration_ms)
        .def(py::self == py::self)
        .def("__repr__", [](const GyroHighRateAxis& a) {
            return "<GyroHighRateAxis threshold_dps=" + text(a.threshold_dps) +
                   " duration_ms=" + text(a.duration_ms) + ">";
        });

    const GyroHighRateConfig hr;
    py::class_<GyroHighRateConfig>(m, "GyroHighRateConfig",
                                   "Gyroscope high-rate: a threshold and duration per axis and "
                                   "the axes watched.")
        .def(py::init<GyroHighRateAxis, GyroHighRateAxis, GyroHighRateAxis, MotionAxes>(),
             py::arg_v("x", hr.x, "GyroHighRateAxis()"), py::arg_v("y", hr.y, "GyroHighRateAxis()"),
             py::arg_v("z", hr.z, "GyroHighRateAxis()"), py::arg_v("axes", hr.axes, "MotionAxes()"))
        .def_readwrite("x", &GyroHighRateConfig::x)
        .def_readwrite("y", &GyroHighRateConfig::y)
        .def_readwrite("z", &GyroHighRateConfig::z)
        .def_readwrite("axes", &GyroHighRateConfig::axes)
        .def(py::self == py::self)
        .def("__repr__", [](const GyroHighRateConfig& c) {
            // Prints the watched axes alone; the thresholds and durations are read through x, y
            // and z, and two records that differ just there print the same text.
            return "<GyroHighRateConfig axes=" + text(c.axes) + ">";
        });
}

}  // namespace navletpy

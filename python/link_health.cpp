// SPDX-License-Identifier: MIT
// The link's health types of the libnavlet module: LinkHealth, with its
// RefusedReadings and ReaderPace.
#include <cstdio>
#include <string>

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "navletlib/types.hpp"

namespace py = pybind11;

namespace navletpy {

namespace {

using navletlib::LinkHealth;
using navletlib::ReaderPace;
using navletlib::RefusedReadings;

// Makes the link's health counters readable from Python as three record types, each with a
// one-line text form. The formatting functions print into fixed stack buffers and are handed to
// pybind11 as `__repr__`, while bindLinkHealth registers the types and their fields. Every field
// is bound read-only and no constructor is bound, so Python code receives these objects from the
// library and cannot build or alter them. The two smaller records are registered ahead of
// LinkHealth, which hands them out through its own fields.
std::string refusedRepr(const RefusedReadings& r) {
    // The fixed text takes 118 characters and seven 32-bit counters at most 10 digits each, so the
    // longest result is 188 characters plus the terminator. A new field has to fit in what is
    // left, because snprintf cuts longer text.
    char text[256];
    std::snprintf(text, sizeof text,
                  "<RefusedReadings range=%u quaternion_norm=%u gravity_norm=%u accel_sum=%u "
                  "gravity_orientation=%u euler_orientation=%u read_twice=%u>",
                  r.range, r.quaternion_norm, r.gravity_norm, r.accel_sum, r.gravity_orientation,
                  r.euler_orientation, r.read_twice);
    return text;
}

// Rates are rounded to two decimals and intervals to microseconds, so 99.987 Hz prints as 99.99.
// The flag is spelled as Python spells its booleans.
std::string paceRepr(const ReaderPace& p) {
    // A very large double can need over 300 digits with %f; snprintf then shortens the text
    // instead of writing past the buffer.
    char text[192];
    std::snprintf(text, sizeof text,
                  "<ReaderPace running=%s readings=%llu rate_hz=%.2f interval_median_s=%.6f "
                  "interval_p99_s=%.6f>",
                  p.running ? "True" : "False", static_cast<unsigned long long>(p.readings),
                  p.rate_hz, p.interval_median_s, p.interval_p99_s);
    return text;
}

// Gives the refused readings as one sum and leaves out both reader paces; those are read through
// their own attributes.
std::string healthRepr(const LinkHealth& h) {
    // At most 68 fixed characters, 20 digits for the 64-bit count and 40 for the four others: 128
    // plus the terminator.
    char text[160];
    std::snprintf(text, sizeof text,
                  "<LinkHealth transactions=%llu retries=%u refused=%u freezes=%u "
                  "reconnections=%u>",
                  static_cast<unsigned long long>(h.transactions), h.retries, h.refused.total(),
                  h.freezes, h.reconnections);
    return text;
}

}  // namespace

void bindLinkHealth(py::module_& m) {
    py::class_<RefusedReadings>(m, "RefusedReadings",
                                "Readings refused by each check of the chip's redundancy.")
        .def_readonly("range", &RefusedReadings::range,
                      "a value the chip cannot give in its range and units")
        .def_readonly("quaternion_norm", &RefusedReadings::quaternion_norm,
                      "a quaternion not of unit length")
        .def_readonly("gravity_norm", &RefusedReadings::gravity_norm,
                      "a gravity vector not 1 g long")
        .def_readonly("accel_sum", &RefusedReadings::accel_sum,
                      "accelerometer not linear acceleration + gravity")
        .def_readonly("gravity_orientation", &RefusedReadings::gravity_orientation,
                      "gravity and quaternion of different tilts")
        .def_readonly("euler_orientation", &RefusedReadings::euler_orientation,
                      "Euler angles and quaternion disagree")
        .def_readonly("read_twice", &RefusedReadings::read_twice,
                      "two reads of one sample differ (read-twice mode)")
        .def("total", &RefusedReadings::total, "all refused readings")
        .def("__repr__", &refusedRepr);

    py::class_<ReaderPace>(m, "ReaderPace",
                           "A polling reader's pace over its last (up to 512) intervals.")
        .def_readonly("running", &ReaderPace::running, "the reader runs")
        .def_readonly("readings", &ReaderPace::readings, "readings delivered since its start")
        .def_readonly("rate_hz", &ReaderPace::rate_hz, "achieved rate")
        .def_readonly("interval_median_s", &ReaderPace::interval_median_s,
                      "median interval between deliveries, seconds")
        .def_readonly("interval_p99_s", &ReaderPace::interval_p99_s,
                      "99th percentile of the intervals, seconds")
        .def("__repr__", &paceRepr);

    // The nested records are returned as references into this object, which pybind11 keeps alive
    // as long as Python holds one of them.
    py::class_<LinkHealth>(m, "LinkHealth", "The link's health in numbers.")
        .def_readonly("transactions", &LinkHealth::transactions,
                      "register transactions attempted on the bus")
        .def_readonly("retries", &LinkHealth::retries,
                      "failed or refused attempts (made again, or given up)")
        .def_readonly("refused", &LinkHealth::refused, "readings refused, by check")
        .def_readonly("freezes", &LinkHealth::freezes, "frozen outputs found and the chip reset")
        .def_readonly("reconnections", &LinkHealth::reconnections, "reconnections started")
        .def_readonly("all_data_reader", &LinkHealth::all_data_reader, "the all-data reader's pace")
        .def_readonly("raw_reader", &LinkHealth::raw_reader, "the raw reader's pace")
        .def("__repr__", &healthRepr);
}

}  // namespace navletpy

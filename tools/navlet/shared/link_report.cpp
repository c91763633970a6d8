// SPDX-License-Identifier: MIT
#include "link_report.hpp"

#include <cstdio>

namespace navlet::cli {

namespace {

// Formats the link's counters and the readers' pace as text lines, as a one-line summary or as a
// JSON member. The three public functions take the same health record and build their pieces
// through this printf-style helper, which cuts a piece at 511 characters; longer output is
// therefore joined from several calls. The text forms leave out a reader with fewer than two
// readings, while the JSON form includes both readers.
std::string format(const char* fmt, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string paceLine(const char* name, const navletlib::ReaderPace& p) {
    // The intervals are kept in seconds and shown in milliseconds: 0.01 becomes 10.00 ms. The cast
    // makes the counter match %llu whatever 64-bit type it has.
    return format("%-12s %s reader: %.1f Hz, interval median %.2f ms, p99 %.2f ms, %llu readings\n",
                  "pace", name, p.rate_hz, p.interval_median_s * 1e3, p.interval_p99_s * 1e3,
                  static_cast<unsigned long long>(p.readings));
}

std::string paceJson(const navletlib::ReaderPace& p) {
    // Intervals stay in seconds here, with six decimals to keep microseconds: 0.01 is written as
    // 0.010000.
    return format(
        "{\"running\": %s, \"readings\": %llu, \"rate_hz\": %.3f, \"interval_median_s\": %.6f, "
        "\"interval_p99_s\": %.6f}",
        p.running ? "true" : "false", static_cast<unsigned long long>(p.readings), p.rate_hz,
        p.interval_median_s, p.interval_p99_s);
}

}  // namespace

std::string linkLines(const navletlib::LinkHealth& h) {
    const navletlib::RefusedReadings& r = h.refused;
    std::string out = format("%-12s %llu transactions, %u retries, %u freezes, %u reconnections\n",
                             "link", static_cast<unsigned long long>(h.transactions), h.retries,
                             h.freezes, h.reconnections);
    // The total comes first, then the count for each reason; the arguments must stay in the order
    // of the labels.
    out += format(
        "%-12s %u readings: range %u, quaternion length %u, gravity length %u, accelerometer "
        "sum %u, gravity tilt %u, Euler angles %u, read twice %u\n",
        "refused", r.total(), r.range, r.quaternion_norm, r.gravity_norm, r.accel_sum,
        r.gravity_orientation, r.euler_orientation, r.read_twice);
    // An interval needs two readings, so a reader with none or one has no pace to show.
    if (h.all_data_reader.readings > 1) {
        out += paceLine("all-data", h.all_data_reader);
    }
    if (h.raw_reader.readings > 1) {
        out += paceLine("raw", h.raw_reader);
    }
    return out;
}

std::string linkSummary(const navletlib::LinkHealth& h) {
    std::string out = format(
        "link: %llu transactions, %u retries, %u refused, %u freezes, "
        "%u reconnections",
        static_cast<unsigned long long>(h.transactions), h.retries, h.refused.total(), h.freezes,
        h.reconnections);
    // Only the all-data reader is summed up here; the raw reader appears in the longer forms.
    if (h.all_data_reader.readings > 1) {
        out += format("; reader %.1f Hz, interval median %.2f ms, p99 %.2f ms",
                      h.all_data_reader.rate_hz, h.all_data_reader.interval_median_s * 1e3,
                      h.all_data_reader.interval_p99_s * 1e3);
    }
    return out + "\n";
}

std::string linkJsonMember(const navletlib::LinkHealth& h) {
    const navletlib::RefusedReadings& r = h.refused;
    // The first piece leaves the "link" object open after its last comma; the two reader objects
    // and the final brace complete it. The result is a member without outer braces, for a caller
    // to place inside an object.
    return format(
               "\"link\": {\"transactions\": %llu, \"retries\": %u, \"refused\": {\"range\": %u, "
               "\"quaternion_norm\": %u, \"gravity_norm\": %u, \"accel_sum\": %u, "
               "\"gravity_orientation\": %u, \"euler_orientation\": %u, \"read_twice\": %u}, "
               "\"freezes\": %u, \"reconnections\": %u, ",
               static_cast<unsigned long long>(h.transactions), h.retries, r.range,
               r.quaternion_norm, r.gravity_norm, r.accel_sum, r.gravity_orientation,
               r.euler_orientation, r.read_twice, h.freezes, h.reconnections) +
           "\"all_data_reader\": " + paceJson(h.all_data_reader) +
           ", \"raw_reader\": " + paceJson(h.raw_reader) + "}";
}

}  // namespace navlet::cli

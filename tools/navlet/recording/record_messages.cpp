// SPDX-License-Identifier: MIT
#include "record_messages.hpp"

#include "output.hpp"

namespace navlet::cli {

namespace schema {

// Builds the JSON text of each recorded message, beside the JSON schema that describes it. The
// message functions share no state: each fills a local string piece by piece and returns it.
// Schema and builder are tied together only by their key names, so a field changed in one has to
// be changed by hand in the other. Values that may be absent are written as null, which keeps
// their keys in the message.
const std::string_view kReading = R"({
  "title": "navlet.Reading",
  "description": "One all-data reading: the chip's 45 output bytes (registers 0x08 to 0x34) and their values",
  "type": "object",
  "$defs": {
    "vector": {"type": "object", "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}}, "required": ["x", "y", "z"]}
  },
  "properties": {
    "raw": {"type": "string", "pattern": "^[0-9a-f]{90}$", "description": "the output window as the chip gave it, in hex"},
    "accel": {"$ref": "#/$defs/vector", "description": "m/s^2"},
    "mag": {"$ref": "#/$defs/vector", "description": "uT"},
    "gyro": {"$ref": "#/$defs/vector", "description": "rad/s"},
    "euler": {"$ref": "#/$defs/vector", "description": "rad: x roll, y pitch, z heading"},
    "linear_accel": {"$ref": "#/$defs/vector", "description": "m/s^2"},
    "gravity": {"$ref": "#/$defs/vector", "description": "m/s^2"},
    "quat": {"type": "object", "properties": {"w": {"type": "number"}, "x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}}, "required": ["w", "x", "y", "z"]},
    "temp": {"type": "integer", "description": "degrees C"}
  },
  "required": ["raw", "accel", "mag", "gyro", "euler", "linear_accel", "gravity", "quat", "temp"]
})";

// calib_stat repeats the four levels packed into one byte, which is why it may reach 255 while
// each level stops at 3.
const std::string_view kCalibration = R"({
  "title": "navlet.Calibration",
  "description": "The calibration levels, 0 to 3, and the CALIB_STAT byte they came from",
  "type": "object",
  "properties": {
    "calib_stat": {"type": "integer", "minimum": 0, "maximum": 255},
    "sys": {"type": "integer", "minimum": 0, "maximum": 3},
    "gyro": {"type": "integer", "minimum": 0, "maximum": 3},
    "accel": {"type": "integer", "minimum": 0, "maximum": 3},
    "mag": {"type": "integer", "minimum": 0, "maximum": 3}
  },
  "required": ["calib_stat", "sys", "gyro", "accel", "mag"]
})";

// The three sensor objects may be null but are still required, so settings that could not be read
// differ from a key that was left out.
const std::string_view kConfiguration = R"({
  "title": "navlet.Configuration",
  "description": "The mode and configuration the readings were taken in",
  "type": "object",
  "properties": {
    "mode": {"type": "string"},
    "opr_mode": {"type": "integer", "description": "the OPR_MODE value"},
    "unit_sel": {"type": "integer", "description": "the UNIT_SEL value"},
    "axis_map_config": {"type": "integer"},
    "axis_map_sign": {"type": "integer"},
    "accel": {"type": ["object", "null"], "properties": {"range": {"type": "integer"}, "bandwidth": {"type": "integer"}, "power_mode": {"type": "integer"}}},
    "gyro": {"type": ["object", "null"], "properties": {"range": {"type": "integer"}, "bandwidth": {"type": "integer"}, "power_mode": {"type": "integer"}}},
    "mag": {"type": ["object", "null"], "properties": {"data_rate": {"type": "integer"}, "operation_mode": {"type": "integer"}, "power_mode": {"type": "integer"}}}
  },
  "required": ["mode", "opr_mode", "unit_sel", "axis_map_config", "axis_map_sign", "accel", "gyro", "mag"]
})";

// Four keys are required, although identityMessage writes all nine. The 32 digits of unique_id
// stand for 16 bytes.
const std::string_view kIdentity = R"({
  "title": "navlet.Identity",
  "description": "The chip's identities, revisions, unique identifier and self-test result",
  "type": "object",
  "properties": {
    "bus": {"type": "string"},
    "chip_id": {"type": ["integer", "null"]},
    "accel_id": {"type": ["integer", "null"]},
    "mag_id": {"type": ["integer", "null"]},
    "gyro_id": {"type": ["integer", "null"]},
    "sw_revision": {"type": ["integer", "null"]},
    "bootloader_revision": {"type": ["integer", "null"]},
    "unique_id": {"type": ["string", "null"], "pattern": "^[0-9a-f]{32}$"},
    "self_test": {"type": ["object", "null"], "properties": {"accel": {"type": "boolean"}, "mag": {"type": "boolean"}, "gyro": {"type": "boolean"}, "mcu": {"type": "boolean"}}}
  },
  "required": ["bus", "chip_id", "unique_id", "self_test"]
})";

const std::string_view kDiagnostics = R"({
  "title": "navlet.Diagnostics",
  "description": "The device's failure counters since it was opened",
  "type": "object",
  "properties": {
    "write_failures": {"type": "integer"},
    "read_failures": {"type": "integer"},
    "reconnect_attempts": {"type": "integer"},
    "unexpected_resets": {"type": "integer"}
  },
  "required": ["write_failures", "read_failures", "reconnect_attempts", "unexpected_resets"]
})";

// nsec stops at 999999999 because whole seconds belong in sec; transformMessage splits its time to
// fit.
const std::string_view kFrameTransform = R"({
  "title": "foxglove.FrameTransform",
  "description": "A transform between two reference frames in 3D space",
  "type": "object",
  "properties": {
    "timestamp": {"type": "object", "properties": {"sec": {"type": "integer", "minimum": 0}, "nsec": {"type": "integer", "minimum": 0, "maximum": 999999999}}, "required": ["sec", "nsec"]},
    "parent_frame_id": {"type": "string"},
    "child_frame_id": {"type": "string"},
    "translation": {"type": "object", "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}}, "required": ["x", "y", "z"]},
    "rotation": {"type": "object", "properties": {"x": {"type": "number"}, "y": {"type": "number"}, "z": {"type": "number"}, "w": {"type": "number"}}, "required": ["x", "y", "z", "w"]}
  },
  "required": ["timestamp", "parent_frame_id", "child_frame_id", "translation", "rotation"]
})";

}  // namespace schema

namespace {

// Nine significant digits give every float back exactly.
void vectorField(std::string& out, const char* name, const navletlib::Vector3& v) {
    // The text begins with a comma, so it can only follow an earlier member of the object;
    // readingMessage has written raw by then.
    append(out, ",\"%s\":{\"x\":%.9g,\"y\":%.9g,\"z\":%.9g}", name, static_cast<double>(v.x),
           static_cast<double>(v.y), static_cast<double>(v.z));
}

// Appends two digits per byte, high half first, without quotes or separators: 0xA0 gives a0. The
// digits must stay lowercase, as the schema patterns for raw and unique_id accept no capitals.
void hex(std::string& out, const std::uint8_t* bytes, std::size_t len) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < len; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
}

// The result goes into the JSON without quotes, so an empty value becomes a real null and not the
// string "null".
std::string optionalInt(const std::optional<int>& v) {
    return v ? std::to_string(*v) : "null";
}

}  // namespace

// Nothing here checks that the window belongs to the reading, so the caller has to pass the two as
// a pair.
std::string readingMessage(const navletlib::BNO055::AllData& r, const OutputWindow& window) {
    std::string out = "{\"raw\":\"";
    // Reserving once spares repeated regrowth while the small pieces are added. It is no limit: a
    // longer message makes the string grow.
    out.reserve(512);
    // 45 bytes give the 90 digits that the schema's pattern asks for.
    hex(out, window.data(), window.size());
    out += '"';
    vectorField(out, "accel", r.accel);
    vectorField(out, "mag", r.mag);
    vectorField(out, "gyro", r.gyro);
    vectorField(out, "euler", r.euler);
    vectorField(out, "linear_accel", r.linear_accel);
    vectorField(out, "gravity", r.gravity);
    append(out, ",\"quat\":{\"w\":%.9g,\"x\":%.9g,\"y\":%.9g,\"z\":%.9g},\"temp\":%d}",
           static_cast<double>(r.quat.w), static_cast<double>(r.quat.x),
           static_cast<double>(r.quat.y), static_cast<double>(r.quat.z), r.temp);
    return out;
}

// Only the time and the rotation vary. The frame names and the zero translation are fixed text,
// since a reading's orientation says nothing about position.
std::string transformMessage(const navletlib::Quaternion& q, std::uint64_t timeNs) {
    std::string out;
    // Splits the nanoseconds into whole seconds and the rest: 1500000000 gives sec 1 and nsec
    // 500000000. The casts match %llu, as uint64_t is a different type on some platforms.
    append(out, "{\"timestamp\":{\"sec\":%llu,\"nsec\":%llu},",
           static_cast<unsigned long long>(timeNs / 1'000'000'000u),
           static_cast<unsigned long long>(timeNs % 1'000'000'000u));
    out += R"("parent_frame_id":"world","child_frame_id":"navlet",)"
           R"("translation":{"x":0,"y":0,"z":0},)";
    append(out, "\"rotation\":{\"x\":%.9g,\"y\":%.9g,\"z\":%.9g,\"w\":%.9g}}",
           static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z),
           static_cast<double>(q.w));
    return out;
}

std::string calibrationMessage(const navletlib::CalibrationStatus& c) {
    // Two bits per level, with sys at the top: sys 3, gyro 3, accel 1 and mag 0 give 0xC0 + 0x30 +
    // 0x04 + 0 = 0xF4, so calib_stat is 244. The masks keep a level from spilling into its
    // neighbour's bits.
    const unsigned byte =
        (c.sys & 3u) << 6 | (c.gyro & 3u) << 4 | (c.accel & 3u) << 2 | (c.mag & 3u);
    std::string out;
    append(out, "{\"calib_stat\":%u,\"sys\":%u,\"gyro\":%u,\"accel\":%u,\"mag\":%u}", byte,
           unsigned{c.sys}, unsigned{c.gyro}, unsigned{c.accel}, unsigned{c.mag});
    return out;
}

std::string diagnosticsMessage(const navletlib::Diagnostics& d) {
    std::string out;
    // The braces in unsigned{...} refuse a narrowing conversion, so a counter given a wider type
    // would fail to compile here instead of being cut short.
    append(out,
           "{\"write_failures\":%u,\"read_failures\":%u,\"reconnect_attempts\":%u,"
           "\"unexpected_resets\":%u}",
           unsigned{d.write_failures}, unsigned{d.read_failures}, unsigned{d.reconnect_attempts},
           unsigned{d.unexpected_resets});
    return out;
}

// The unit and axis values are constants, not read from the device, so a change in what begin()
// sets up has to be repeated here.
std::string configurationMessage(const RecordedConfiguration& c) {
    // begin() writes UNIT_SEL 0 and leaves the chip's power-on placement.
    constexpr unsigned kUnitSel = 0x00, kAxisMapConfig = 0x24, kAxisMapSign = 0x00;
    std::string out;
    // The length is passed along because a string_view need not end in a zero byte. The name is
    // not escaped, so it must hold no quote or backslash; the names modeName() returns have none.
    append(out, "{\"mode\":\"%.*s\",\"opr_mode\":%u,", static_cast<int>(c.modeName.size()),
           c.modeName.data(), static_cast<unsigned>(c.mode));
    append(out, "\"unit_sel\":%u,\"axis_map_config\":%u,\"axis_map_sign\":%u,", kUnitSel,
           kAxisMapConfig, kAxisMapSign);
    out += "\"accel\":";
    // Each branch must leave one complete value, object or null, because the next key brings its
    // own comma.
    if (c.accel)
        append(out, "{\"range\":%u,\"bandwidth\":%u,\"power_mode\":%u}",
               static_cast<unsigned>(c.accel->range), static_cast<unsigned>(c.accel->bandwidth),
               static_cast<unsigned>(c.accel->power_mode));
    else
        out += "null";
    out += ",\"gyro\":";
    if (c.gyro)
        append(out, "{\"range\":%u,\"bandwidth\":%u,\"power_mode\":%u}",
               static_cast<unsigned>(c.gyro->range), static_cast<unsigned>(c.gyro->bandwidth),
               static_cast<unsigned>(c.gyro->power_mode));
    else
        out += "null";
    out += ",\"mag\":";
    if (c.mag)
        append(out, "{\"data_rate\":%u,\"operation_mode\":%u,\"power_mode\":%u}",
               static_cast<unsigned>(c.mag->data_rate),
               static_cast<unsigned>(c.mag->operation_mode),
               static_cast<unsigned>(c.mag->power_mode));
    else
        out += "null";
    out += '}';
    return out;
}

std::string identityMessage(const RecordedIdentity& i) {
    std::string out = "{\"bus\":\"";
    for (const char ch : i.bus) {
        // A quote or backslash gets a backslash in front, and control characters are dropped
        // because JSON strings may not hold them raw. The cast matters where char is signed: the
        // bytes of a UTF-8 letter would be negative there and be dropped too.
        if (ch == '"' || ch == '\\')
            out += '\\';
        if (static_cast<unsigned char>(ch) >= 0x20)
            out += ch;
    }
    out += '"';
    // The temporary string from optionalInt lives until the end of the statement, so its c_str()
    // stays valid for the whole append call.
    const auto field = [&](const char* name, std::optional<int> v) {
        append(out, ",\"%s\":%s", name, optionalInt(v).c_str());
    };
    // Takes a pointer to member so that the test for an absent chip stands in one place; without
    // chip information all six fields below become null.
    const auto chipField = [&](auto member) -> std::optional<int> {
        if (!i.chip)
            return std::nullopt;
        return static_cast<int>((*i.chip).*member);
    };
    field("chip_id", chipField(&navletlib::ChipInfo::chip_id));
    field("accel_id", chipField(&navletlib::ChipInfo::accel_id));
    field("mag_id", chipField(&navletlib::ChipInfo::mag_id));
    field("gyro_id", chipField(&navletlib::ChipInfo::gyro_id));
    field("sw_revision", chipField(&navletlib::ChipInfo::sw_revision));
    field("bootloader_revision", chipField(&navletlib::ChipInfo::bootloader_revision));
    out += ",\"unique_id\":";
    // The quotes are added only in this branch, as the null in the other one must stand bare.
    if (i.uniqueId) {
        out += '"';
        hex(out, i.uniqueId->data(), i.uniqueId->size());
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"self_test\":";
    if (i.selfTest)
        append(out, "{\"accel\":%s,\"mag\":%s,\"gyro\":%s,\"mcu\":%s}",
               i.selfTest->accel ? "true" : "false", i.selfTest->mag ? "true" : "false",
               i.selfTest->gyro ? "true" : "false", i.selfTest->mcu ? "true" : "false");
    else
        out += "null";
    out += '}';
    return out;
}

}  // namespace navlet::cli

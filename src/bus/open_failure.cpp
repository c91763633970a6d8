// SPDX-License-Identifier: MIT
#include "bus/open_failure.hpp"

#include <cerrno>
#include <cstring>

namespace navletlib {

namespace {

// Turns the errno of a failed open into one line of text. openFailureReason starts with the path
// and the system's own message, then adds the errno's symbolic name and a hint chosen by error and
// bus kind. Each helper can come back empty-handed, and its part is then left out, so an unlisted
// error still yields the path and the system's message.
constexpr const char* kEnableI2c =
    "enable the I2C interface and load the i2c-dev module (on a Raspberry Pi: raspi-config, "
    "Interface Options, I2C, or dtparam=i2c_arm=on in config.txt; elsewhere: modprobe i2c-dev), "
    "or name a bus that exists (ls /dev/i2c-*)";

const char* errnoName(int error) {
    switch (error) {
        case ENOENT:
            return "ENOENT";
        case ENXIO:
            return "ENXIO";
        case ENODEV:
            return "ENODEV";
        case EACCES:
            return "EACCES";
        case EPERM:
            return "EPERM";
        case EBUSY:
            return "EBUSY";
        case EISDIR:
            return "EISDIR";
        case ENOTDIR:
            return "ENOTDIR";
        case EROFS:
            return "EROFS";
        default:
            return nullptr;
    }
}

std::string advice(BusKind kind, int error) {
    const bool i2c = kind == BusKind::I2C;
    switch (error) {
        case ENOENT:
            // The explicit std::string is needed because two character pointers cannot be added;
            // it also makes the plain literal in the other branch convert to std::string.
            return i2c ? std::string("no such bus; ") + kEnableI2c
                       : "no such port; is the adapter plugged in (ls /dev/ttyUSB* /dev/ttyACM* "
                         "/dev/serial*)?";
        case ENXIO:
        case ENODEV:
            return i2c ? std::string("no I2C adapter behind this device node; ") + kEnableI2c
                       : "no serial device behind this device node; is the adapter plugged in, "
                         "and the serial interface enabled?";
        case EACCES:
        case EPERM:
            return i2c ? "add the user to the group that owns the device (often i2c) or run with "
                         "the rights to open it"
                       : "add the user to the group that owns the port (often dialout) or run "
                         "with the rights to open it";
        case EBUSY:
            return "another program holds the device";
        default:
            // EISDIR, ENOTDIR and EROFS end up here: they have a name but no hint.
            return {};
    }
}

}  // namespace

std::string openFailureReason(BusKind kind, const std::string& path, int error) {
    std::string text = path + ": " + std::strerror(error);
    if (const char* name = errnoName(error)) {
        text += " (";
        text += name;
        text += ")";
    }
    // The colon is added only together with a hint, so EISDIR ends the line at "(EISDIR)".
    if (const std::string what = advice(kind, error); !what.empty())
        text += ": " + what;
    return text;
}

}  // namespace navletlib

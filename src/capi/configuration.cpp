// The C interface's configuration calls beside the original ones: the log
// callback, the axis placement and signs, the calibration offsets, and the
// mode read that tells a failure from CONFIG.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "capi/result.hpp"
#include "navlet.h"
#include "navletlib/bno055.hpp"

using navletcapi::withDevice;
using navletlib::BNO055;

namespace {

// Stops the build when a field differs in offset or size between the two records, because the
// offset getter and setter below copy them with memcpy. It compares no types: a signed and an
// unsigned field of the same width would pass. A changed field must therefore be changed in both
// records.
#define NAVLET_SAME_OFFSET(field)                                                           \
    static_assert(offsetof(bno055_offsets, field) == offsetof(navletlib::Offsets, field) && \
                  sizeof(bno055_offsets::field) == sizeof(navletlib::Offsets::field))
// The getter copies sizeof(bno055_offsets) bytes and the setter sizeof(navletlib::Offsets), so
// equal totals keep either copy from running past the other record.
static_assert(sizeof(bno055_offsets) == sizeof(navletlib::Offsets));
NAVLET_SAME_OFFSET(accel_offset_x);
NAVLET_SAME_OFFSET(accel_offset_y);
NAVLET_SAME_OFFSET(accel_offset_z);
NAVLET_SAME_OFFSET(mag_offset_x);
NAVLET_SAME_OFFSET(mag_offset_y);
NAVLET_SAME_OFFSET(mag_offset_z);
NAVLET_SAME_OFFSET(gyro_offset_x);
NAVLET_SAME_OFFSET(gyro_offset_y);
NAVLET_SAME_OFFSET(gyro_offset_z);
NAVLET_SAME_OFFSET(accel_radius);
NAVLET_SAME_OFFSET(mag_radius);
#undef NAVLET_SAME_OFFSET
// C callers size their buffers by the constant while the block functions copy by the array's own
// size, so the two must agree.
static_assert(BNO055_OFFSET_BLOCK_SIZE == std::tuple_size_v<BNO055::OffsetBlock>);

// CLogger passes the level on as a plain cast with no mapping table, which is right only while
// these numbers match.
static_assert(BNO055_LOG_INFO == static_cast<int>(navletlib::LogLevel::Info) &&
              BNO055_LOG_WARNING == static_cast<int>(navletlib::LogLevel::Warning) &&
              BNO055_LOG_ERROR == static_cast<int>(navletlib::LogLevel::Error));

/// The logger in C form: the message as a terminated copy for the call.
struct CLogger {
    // Called without a null test, so a CLogger may be built only around a real function, as
    // bno055_set_log_callback does.
    bno055_log_callback callback;
    void* userData;
    void operator()(navletlib::LogLevel level, std::string_view text) const {
        // A string_view need not end in a zero, which a C callback expects. The copy dies when
        // this call returns, so a callback that wants to keep the text must copy it.
        const std::string message(text);
        callback(static_cast<int>(level), message.c_str(), userData);
    }
};

/// AXIS_MAP_CONFIG: x, y and z (two bits each) name three different axes
/// (0, 1, 2), and the top two bits are clear.
bool isAxisRemap(int value) noexcept {
    // Three fields of two bits fill six bits, so 0x3F is the largest value. Negative numbers are
    // turned away before any shifting.
    if (value < 0 || value > 0x3F) {
        return false;
    }
    const int x = value & 0x03;
    const int y = (value >> 2) & 0x03;
    const int z = (value >> 4) & 0x03;
    // Two bits can also hold 3, which names no axis. For example, 0x24 splits into x = 0, y = 1, z
    // = 2 and passes, while 0x00 gives 0 three times and is refused as a duplicate.
    return x != 3 && y != 3 && z != 3 && x != y && y != z && x != z;
}

}  // namespace

extern "C" {

bno055_result bno055_read_mode(bno055_handle handle, int* mode) {
    // Tested before withDevice, so a null mode gives this result whatever the handle is.
    if (mode == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return withDevice(handle, [mode](BNO055& d) {
        // An IMUError from getMode becomes BNO055_ERROR_IO, which keeps a failed read apart from a
        // mode code. *mode is written only once getMode has returned. Other exception types leave
        // the lambda and are left to withDevice.
        try {
            *mode = static_cast<int>(static_cast<std::uint8_t>(d.getMode()));
            return BNO055_OK;
        } catch (const navletlib::IMUError&) {
            return BNO055_ERROR_IO;
        }
    });
}

bno055_result bno055_set_log_callback(bno055_handle handle, bno055_log_callback callback,
                                      void* user_data) {
    return withDevice(handle, [&](BNO055& d) {
        // A null callback installs an empty Logger instead of a CLogger that would call through
        // null. The adapter keeps only the user_data pointer, so what it points to must live as
        // long as messages can arrive.
        d.setLogger(callback != nullptr ? BNO055::Logger(CLogger{callback, user_data})
                                        : BNO055::Logger());
        return BNO055_OK;
    });
}

bno055_result bno055_set_axis_remap(bno055_handle handle, int remap) {
    return withDevice(handle, [remap](BNO055& d) {
        // Checked as an int before the cast, so a refused value never reaches the chip setter and
        // the present mapping is not touched.
        if (!isAxisRemap(remap)) {
            return BNO055_ERROR_OUT_OF_RANGE;
        }
        d.setAxisRemap(static_cast<navletlib::AxisMapConfig>(remap));
        return BNO055_OK;
    });
}

bno055_result bno055_set_axis_sign(bno055_handle handle, int sign) {
    return withDevice(handle, [sign](BNO055& d) {
        // The accepted values are those of three bits, 0 to 7; 8 or -1 is refused before the cast.
        if (sign < 0 || sign > 7) {
            return BNO055_ERROR_OUT_OF_RANGE;
        }
        d.setAxisSign(static_cast<navletlib::AxisMapSign>(sign));
        return BNO055_OK;
    });
}

bno055_result bno055_get_sensor_offsets(bno055_handle handle, bno055_offsets* out) {
    if (out == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return withDevice(handle, [out](BNO055& d) {
        navletlib::Offsets offsets;
        if (!d.getSensorOffsets(offsets)) {
            return BNO055_ERROR_IO;
        }
        // Reached only after a successful read, so *out is not half written on an I/O error.
        std::memcpy(out, &offsets, sizeof *out);
        return BNO055_OK;
    });
}

bno055_result bno055_set_sensor_offsets(bno055_handle handle, const bno055_offsets* offsets) {
    if (offsets == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return withDevice(handle, [offsets](BNO055& d) {
        navletlib::Offsets value;
        // The cast to void* tells the compiler that overwriting a class object bytewise is
        // intended. The static_asserts above make the copy land on the matching fields.
        std::memcpy(static_cast<void*>(&value), offsets, sizeof value);
        d.setSensorOffsets(value);
        return BNO055_OK;
    });
}

bno055_result bno055_get_sensor_offset_block(bno055_handle handle, uint8_t* out) {
    if (out == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return withDevice(handle, [out](BNO055& d) {
        BNO055::OffsetBlock block{};
        if (!d.getSensorOffsets(block)) {
            return BNO055_ERROR_IO;
        }
        // Writes the whole block, so out needs room for BNO055_OFFSET_BLOCK_SIZE bytes.
        std::memcpy(out, block.data(), block.size());
        return BNO055_OK;
    });
}

bno055_result bno055_set_sensor_offset_block(bno055_handle handle, const uint8_t* block) {
    if (block == nullptr) {
        return BNO055_ERROR_NULL_ARGUMENT;
    }
    return withDevice(handle, [block](BNO055& d) {
        BNO055::OffsetBlock value{};
        std::memcpy(value.data(), block, value.size());
        d.setSensorOffsets(value);
        return BNO055_OK;
    });
}

}  // extern "C"

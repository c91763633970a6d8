// SPDX-License-Identifier: MIT
/* navlet C interface: plain functions on an opaque handle.
 *
 * Every function reports failure only through its result: a null handle,
 * false, 0, or an output record left exactly as it was. No exception ever
 * reaches the caller, and no error text crosses the interface: the reason
 * for a failure is in the library's log, which for a C caller is always one
 * "[navletlib::BNO055] ..." line per message on standard error.
 *
 * A handle may be used from several threads as far as the C++ library
 * allows: readings from any thread; begin, reset, configuration and destroy
 * from one controlling thread while nothing else uses the handle.
 *
 * Callbacks (readers, events, the log) run on the library's threads, one at
 * a time per reader, with no lock of the library held. A callback must
 * return normally: a C++ function given as a callback that lets an
 * exception escape ends the program (std::terminate), and leaving one with
 * longjmp is undefined. Whatever the callback needs to report it keeps in
 * its user data.
 */
#ifndef NAVLET_H
#define NAVLET_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define NAVLET_C_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/** Opaque device handle; owns one device. */
typedef struct bno055_device* bno055_handle;

typedef struct bno055_vector3 {
    float x;
    float y;
    float z;
} bno055_vector3;

typedef struct bno055_quaternion {
    float w;
    float x;
    float y;
    float z;
} bno055_quaternion;

/** Calibration levels, each 0 (not calibrated) to 3 (fully calibrated). */
typedef struct bno055_calibration_status {
    uint8_t sys;
    uint8_t gyro;
    uint8_t accel;
    uint8_t mag;
} bno055_calibration_status;

typedef struct bno055_diagnostics {
    uint32_t write_failures;
    uint32_t read_failures;
    uint32_t reconnect_attempts;
    /* Times the chip was found out of its configured mode (it restarted on
     * its own) and its configuration was written again. */
    uint32_t unexpected_resets;
} bno055_diagnostics;

/* Readings refused by each check (see bno055_get_link_health). */
typedef struct bno055_refused_readings {
    uint32_t range;               /* a value the chip cannot give in its range and units */
    uint32_t quaternion_norm;     /* a quaternion not of unit length */
    uint32_t gravity_norm;        /* a gravity vector not 1 g long */
    uint32_t accel_sum;           /* accelerometer != linear acceleration + gravity */
    uint32_t gravity_orientation; /* gravity and quaternion of different tilts */
    uint32_t euler_orientation;   /* Euler angles and quaternion disagree */
    uint32_t read_twice;          /* two reads of one sample differ (read-twice mode) */
} bno055_refused_readings;

/* A polling reader's pace over its last (up to 512) intervals between
 * deliveries; zeros before it delivered twice. */
typedef struct bno055_reader_pace {
    bool running;
    uint64_t readings;        /* delivered since it was started */
    double rate_hz;           /* achieved rate */
    double interval_median_s; /* median interval between deliveries */
    double interval_p99_s;    /* 99th percentile of the intervals */
} bno055_reader_pace;

/* The link's health in numbers, beside bno055_diagnostics. */
typedef struct bno055_link_health {
    uint64_t transactions; /* register transactions attempted on the bus */
    uint32_t retries;      /* failed or refused attempts (made again, or given up) */
    bno055_refused_readings refused;
    uint32_t freezes;       /* frozen outputs found and the chip reset */
    uint32_t reconnections; /* reconnections started */
    bno055_reader_pace all_data_reader;
    bno055_reader_pace raw_reader;
} bno055_link_health;

typedef struct bno055_raw_sensor_data {
    bno055_vector3 accel; /* m/s^2 */
    bno055_vector3 mag;   /* uT */
    bno055_vector3 gyro;  /* rad/s */
} bno055_raw_sensor_data;

/** Every output of one 45-byte burst (the all-data reader's reading). */
typedef struct bno055_all_data {
    bno055_vector3 accel;        /* m/s^2 */
    bno055_vector3 mag;          /* uT */
    bno055_vector3 gyro;         /* rad/s */
    bno055_vector3 euler;        /* rad: x roll, y pitch, z heading (bno055_get_euler_angles) */
    bno055_vector3 linear_accel; /* m/s^2, without gravity */
    bno055_vector3 gravity;      /* m/s^2 */
    bno055_quaternion quat;
    int8_t temp; /* degrees Celsius */
} bno055_all_data;

/** The calibration offsets, as the chip holds them in its offset block
 *  (registers 0x55 to 0x6A): accelerometer in mg, magnetometer in 1/16 uT,
 *  gyroscope in 1/16 degree per second, radii in mg and 1/16 uT. */
typedef struct bno055_offsets {
    int16_t accel_offset_x;
    int16_t accel_offset_y;
    int16_t accel_offset_z;
    int16_t mag_offset_x;
    int16_t mag_offset_y;
    int16_t mag_offset_z;
    int16_t gyro_offset_x;
    int16_t gyro_offset_y;
    int16_t gyro_offset_z;
    int16_t accel_radius;
    int16_t mag_radius;
} bno055_offsets;

/** The offset block's length in bytes (eleven signed 16-bit values, low byte
 *  first, in register order). */
#define BNO055_OFFSET_BLOCK_SIZE 22

/** Board placement P0 ... P7 (the chip's datasheet, Table 3-37): the value of
 *  AXIS_MAP_CONFIG and of AXIS_MAP_SIGN for each. Set both, the remap first. */
enum {
    BNO055_AXIS_REMAP_P0 = 0x21,
    BNO055_AXIS_REMAP_P1 = 0x24,
    BNO055_AXIS_REMAP_P2 = 0x24,
    BNO055_AXIS_REMAP_P3 = 0x21,
    BNO055_AXIS_REMAP_P4 = 0x24,
    BNO055_AXIS_REMAP_P5 = 0x21,
    BNO055_AXIS_REMAP_P6 = 0x21,
    BNO055_AXIS_REMAP_P7 = 0x24
};
enum {
    BNO055_AXIS_SIGN_P0 = 0x04,
    BNO055_AXIS_SIGN_P1 = 0x00,
    BNO055_AXIS_SIGN_P2 = 0x06,
    BNO055_AXIS_SIGN_P3 = 0x02,
    BNO055_AXIS_SIGN_P4 = 0x03,
    BNO055_AXIS_SIGN_P5 = 0x01,
    BNO055_AXIS_SIGN_P6 = 0x07,
    BNO055_AXIS_SIGN_P7 = 0x05
};

/** Levels of the library's messages. */
enum { BNO055_LOG_INFO = 1, BNO055_LOG_WARNING = 2, BNO055_LOG_ERROR = 3 };

/** The chip's identities and revisions (registers 0x00 to 0x06). */
typedef struct bno055_chip_info {
    uint8_t chip_id;      /* 0xA0 for a BNO055 */
    uint8_t accel_id;     /* 0xFB */
    uint8_t mag_id;       /* 0x32 */
    uint8_t gyro_id;      /* 0x0F */
    uint16_t sw_revision; /* firmware revision, 0x05 high byte, 0x04 low byte */
    uint8_t bootloader_revision;
} bno055_chip_info;

/** Self-test outcome: true for a part that passed. */
typedef struct bno055_self_test_result {
    bool accel;
    bool mag;
    bool gyro;
    bool mcu; /* the microcontroller */
} bno055_self_test_result;

/** What the chip is doing (SYS_STATUS); one byte, values beyond 6 kept as read. */
typedef uint8_t bno055_system_status;
enum {
    BNO055_SYSTEM_STATUS_IDLE = 0,
    BNO055_SYSTEM_STATUS_SYSTEM_ERROR = 1,
    BNO055_SYSTEM_STATUS_INITIALIZING_PERIPHERALS = 2,
    BNO055_SYSTEM_STATUS_SYSTEM_INITIALIZATION = 3,
    BNO055_SYSTEM_STATUS_EXECUTING_SELF_TEST = 4,
    BNO055_SYSTEM_STATUS_FUSION_RUNNING = 5,
    BNO055_SYSTEM_STATUS_RUNNING_WITHOUT_FUSION = 6
};

/** The chip's error code (SYS_ERR); one byte, values beyond 10 kept as read. */
typedef uint8_t bno055_system_error;
enum {
    BNO055_SYSTEM_ERROR_NONE = 0,
    BNO055_SYSTEM_ERROR_PERIPHERAL_INITIALIZATION = 1,
    BNO055_SYSTEM_ERROR_SYSTEM_INITIALIZATION = 2,
    BNO055_SYSTEM_ERROR_SELF_TEST_FAILED = 3,
    BNO055_SYSTEM_ERROR_REGISTER_VALUE_OUT_OF_RANGE = 4,
    BNO055_SYSTEM_ERROR_REGISTER_ADDRESS_OUT_OF_RANGE = 5,
    BNO055_SYSTEM_ERROR_REGISTER_WRITE = 6,
    BNO055_SYSTEM_ERROR_LOW_POWER_MODE_NOT_AVAILABLE = 7,
    BNO055_SYSTEM_ERROR_ACCEL_POWER_MODE_NOT_AVAILABLE = 8,
    BNO055_SYSTEM_ERROR_FUSION_CONFIGURATION = 9,
    BNO055_SYSTEM_ERROR_SENSOR_CONFIGURATION = 10
};

/** The chip's 16-byte unique identifier (page 1, 0x50 to 0x5F, in address order). */
typedef struct bno055_unique_id {
    uint8_t bytes[16];
} bno055_unique_id;

/* The sensors' own settings (register page 1). Each field holds the chip's
 * code for the value (the enumerations below); values read back that the
 * chip does not define are kept as read. In the fusion modes (8 IMU ... 12
 * NDOF) the chip's fusion sets the sensors it uses itself and overwrites
 * these registers: a setting takes effect in the non-fusion modes (1 ACCONLY
 * ... 7 AMG), and bno055_set_mode from a fusion mode into one of them writes
 * the recorded settings again. Settings are recorded, written through CONFIG
 * and written again by bno055_begin and after every reconnection. */
typedef struct bno055_accel_config {
    uint8_t range;      /* BNO055_ACCEL_RANGE_* */
    uint8_t bandwidth;  /* BNO055_ACCEL_BANDWIDTH_* */
    uint8_t power_mode; /* BNO055_ACCEL_POWER_* */
} bno055_accel_config;
enum {
    BNO055_ACCEL_RANGE_2G = 0,
    BNO055_ACCEL_RANGE_4G = 1,
    BNO055_ACCEL_RANGE_8G = 2,
    BNO055_ACCEL_RANGE_16G = 3
};
enum {
    BNO055_ACCEL_BANDWIDTH_7_81HZ = 0,
    BNO055_ACCEL_BANDWIDTH_15_63HZ = 1,
    BNO055_ACCEL_BANDWIDTH_31_25HZ = 2,
    BNO055_ACCEL_BANDWIDTH_62_5HZ = 3,
    BNO055_ACCEL_BANDWIDTH_125HZ = 4,
    BNO055_ACCEL_BANDWIDTH_250HZ = 5,
    BNO055_ACCEL_BANDWIDTH_500HZ = 6,
    BNO055_ACCEL_BANDWIDTH_1000HZ = 7
};
enum {
    BNO055_ACCEL_POWER_NORMAL = 0,
    BNO055_ACCEL_POWER_SUSPEND = 1,
    BNO055_ACCEL_POWER_LOW_POWER_1 = 2,
    BNO055_ACCEL_POWER_STANDBY = 3,
    BNO055_ACCEL_POWER_LOW_POWER_2 = 4,
    BNO055_ACCEL_POWER_DEEP_SUSPEND = 5
};

typedef struct bno055_gyro_config {
    uint8_t range;      /* BNO055_GYRO_RANGE_* */
    uint8_t bandwidth;  /* BNO055_GYRO_BANDWIDTH_* */
    uint8_t power_mode; /* BNO055_GYRO_POWER_* */
} bno055_gyro_config;
enum {
    BNO055_GYRO_RANGE_2000DPS = 0,
    BNO055_GYRO_RANGE_1000DPS = 1,
    BNO055_GYRO_RANGE_500DPS = 2,
    BNO055_GYRO_RANGE_250DPS = 3,
    BNO055_GYRO_RANGE_125DPS = 4
};
enum {
    BNO055_GYRO_BANDWIDTH_523HZ = 0,
    BNO055_GYRO_BANDWIDTH_230HZ = 1,
    BNO055_GYRO_BANDWIDTH_116HZ = 2,
    BNO055_GYRO_BANDWIDTH_47HZ = 3,
    BNO055_GYRO_BANDWIDTH_23HZ = 4,
    BNO055_GYRO_BANDWIDTH_12HZ = 5,
    BNO055_GYRO_BANDWIDTH_64HZ = 6,
    BNO055_GYRO_BANDWIDTH_32HZ = 7
};
enum {
    BNO055_GYRO_POWER_NORMAL = 0,
    BNO055_GYRO_POWER_FAST_POWER_UP = 1,
    BNO055_GYRO_POWER_DEEP_SUSPEND = 2,
    BNO055_GYRO_POWER_SUSPEND = 3,
    BNO055_GYRO_POWER_ADVANCED_POWER_SAVE = 4
};

typedef struct bno055_mag_config {
    uint8_t data_rate;      /* BNO055_MAG_RATE_* */
    uint8_t operation_mode; /* BNO055_MAG_OPERATION_* */
    uint8_t power_mode;     /* BNO055_MAG_POWER_* */
} bno055_mag_config;
enum {
    BNO055_MAG_RATE_2HZ = 0,
    BNO055_MAG_RATE_6HZ = 1,
    BNO055_MAG_RATE_8HZ = 2,
    BNO055_MAG_RATE_10HZ = 3,
    BNO055_MAG_RATE_15HZ = 4,
    BNO055_MAG_RATE_20HZ = 5,
    BNO055_MAG_RATE_25HZ = 6,
    BNO055_MAG_RATE_30HZ = 7
};
enum {
    BNO055_MAG_OPERATION_LOW_POWER = 0,
    BNO055_MAG_OPERATION_REGULAR = 1,
    BNO055_MAG_OPERATION_ENHANCED_REGULAR = 2,
    BNO055_MAG_OPERATION_HIGH_ACCURACY = 3
};
enum {
    BNO055_MAG_POWER_NORMAL = 0,
    BNO055_MAG_POWER_SLEEP = 1,
    BNO055_MAG_POWER_SUSPEND = 2,
    BNO055_MAG_POWER_FORCE = 3
};

/** The result of the calls that return a bno055_result (the sensor and
 *  motion settings, the polling readers, the log callback, the axis
 *  placement, the offsets and bno055_read_mode). Only BNO055_OK is success;
 *  on any other result nothing was changed and no output was written. */
typedef enum bno055_result {
    BNO055_OK = 0,
    /** A NULL handle, output, record or callback: nothing done, no bus traffic. */
    BNO055_ERROR_NULL_ARGUMENT = -1,
    /** A value the chip or the call does not define (a field of a setting, a
     *  placement, a reader's rate): nothing written, nothing started. */
    BNO055_ERROR_OUT_OF_RANGE = -2,
    /** The library could not carry it out (out of memory, no thread). */
    BNO055_ERROR_FAILED = -3,
    /** The chip did not answer for good; the library's log says why. */
    BNO055_ERROR_IO = -4,
    /** The reader runs already: its earlier callback stays installed. */
    BNO055_ERROR_BUSY = -5
} bno055_result;

/* Motion events (register page 1, raised on the INT pin). Thresholds in mg
 * and degrees per second, durations in ms, seconds or samples, converted with
 * the scale of the sensor's range as the C++ BNO055::setAnyMotion documents
 * (for example the any-motion threshold's step is 3.91 mg at +-2 g, 7.81 at
 * 4 g, 15.63 at 8 g, 31.25 at 16 g; high-g's is twice that). Values between
 * two steps are rounded to the nearest; values that do not fit are refused
 * with BNO055_ERROR_OUT_OF_RANGE and nothing is written. Axes are the
 * sensor's own, before the axis placement. Settings are recorded, written
 * through CONFIG and written again by bno055_begin and after every
 * reconnection; the getters read what the chip holds. */
typedef struct bno055_motion_axes {
    bool x, y, z;
} bno055_motion_axes;
/** Accelerometer any-motion: the slope between successive samples exceeds
 *  the threshold on an axis for duration_samples (1 to 4) samples in a row.
 *  The chip shares the axes with no-motion. */
typedef struct bno055_any_motion_config {
    double threshold_mg;
    uint8_t duration_samples;
    bno055_motion_axes axes;
} bno055_any_motion_config;
enum { BNO055_SLOW_MOTION = 0, BNO055_NO_MOTION = 1 };
/** No-motion: the slope stays below the threshold for `duration` seconds (1
 *  to 16, 20 to 80 in steps of 4, 88 to 336 in steps of 8). Slow-motion: it
 *  exceeds it for `duration` samples in a row (1 to 4). */
typedef struct bno055_no_motion_config {
    uint8_t kind; /* BNO055_NO_MOTION or BNO055_SLOW_MOTION */
    double threshold_mg;
    uint16_t duration;
    bno055_motion_axes axes;
} bno055_no_motion_config;
/** High-g: |acceleration| on an axis exceeds the threshold for duration_ms
 *  (2 to 512 ms in steps of 2). */
typedef struct bno055_high_g_config {
    double threshold_mg;
    double duration_ms;
    bno055_motion_axes axes;
} bno055_high_g_config;
/** Gyroscope any-motion: the slope of the rate exceeds the threshold for
 *  slope_samples (4, 8, 12, 16); awake_samples 8, 16, 32 or 64. */
typedef struct bno055_gyro_any_motion_config {
    double threshold_dps;
    uint8_t slope_samples;
    uint8_t awake_samples;
    bno055_motion_axes axes;
} bno055_gyro_any_motion_config;
/** Gyroscope high-rate on one axis: |rate| exceeds threshold_dps for
 *  duration_ms (2.5 to 640 ms in steps of 2.5). */
typedef struct bno055_gyro_high_rate_axis {
    double threshold_dps;
    double duration_ms;
} bno055_gyro_high_rate_axis;
typedef struct bno055_gyro_high_rate_config {
    bno055_gyro_high_rate_axis x, y, z;
    bno055_motion_axes axes;
} bno055_gyro_high_rate_config;
/** The motion events: their bit numbers in INT_STA, INT_EN and INT_MSK. */
enum {
    BNO055_MOTION_GYRO_ANY_MOTION = 2,
    BNO055_MOTION_GYRO_HIGH_RATE = 3,
    BNO055_MOTION_ACCEL_HIGH_G = 5,
    BNO055_MOTION_ACCEL_ANY_MOTION = 6,
    BNO055_MOTION_ACCEL_NO_MOTION = 7
};
/** Called on the event reader's thread for each event: its BNO055_MOTION_*
 *  kind and its time in nanoseconds of CLOCK_MONOTONIC (the edge's kernel
 *  time stamp on a GPIO character device). */
typedef void (*bno055_motion_event_callback)(int event, int64_t timestamp_ns, void* user_data);

/** Called on the interrupt reader's thread. `data` points to a copy of the
 *  reading that is valid only until the callback returns. */
typedef void (*bno055_interrupt_callback)(const bno055_raw_sensor_data* data, void* user_data);
/** The same with the reading's time stamp: nanoseconds of CLOCK_MONOTONIC, the
 *  time the edge was seen on a GPIO line (the end of the reading's bus
 *  transaction on a device whose Transport is open). */
typedef void (*bno055_timed_interrupt_callback)(const bno055_raw_sensor_data* data,
                                                int64_t timestamp_ns, void* user_data);

/** The polling readers' callbacks, called on the reader's thread. `data`
 *  points to a copy of the reading that is valid only until the callback
 *  returns; the timed forms also get its time stamp in nanoseconds of
 *  CLOCK_MONOTONIC, taken as the reading's bus transaction completed. */
typedef void (*bno055_all_data_callback)(const bno055_all_data* data, void* user_data);
typedef void (*bno055_timed_all_data_callback)(const bno055_all_data* data, int64_t timestamp_ns,
                                               void* user_data);
typedef bno055_interrupt_callback bno055_raw_data_callback;
typedef bno055_timed_interrupt_callback bno055_timed_raw_data_callback;

/** Receives each of the library's messages in place of the standard-error
 *  line: its BNO055_LOG_* level and its text, valid only during the call.
 *  Called on the thread that emits the message (a reader's, or the
 *  caller's), sometimes with the bus lock held: it must not call back into
 *  the same handle. */
typedef void (*bno055_log_callback)(int level, const char* message, void* user_data);

/** Operating modes: the chip's OPR_MODE codes, taken by bno055_begin and
 *  bno055_set_mode and given by bno055_get_mode and bno055_read_mode. */
enum {
    BNO055_MODE_CONFIG = 0,
    BNO055_MODE_ACCONLY = 1,
    BNO055_MODE_MAGONLY = 2,
    BNO055_MODE_GYROONLY = 3,
    BNO055_MODE_ACCMAG = 4,
    BNO055_MODE_ACCGYRO = 5,
    BNO055_MODE_MAGGYRO = 6,
    BNO055_MODE_AMG = 7,
    BNO055_MODE_IMUPLUS = 8,
    BNO055_MODE_COMPASS = 9,
    BNO055_MODE_M4G = 10,
    BNO055_MODE_NDOF_FMC_OFF = 11,
    BNO055_MODE_NDOF = 12
};

/** A device on an I2C character device; NULL path means "/dev/i2c-1".
 *  Touches no hardware. NULL if the device cannot be created. */
NAVLET_C_API bno055_handle bno055_create_i2c(uint8_t address, const char* device);

/** A device on a serial port (NULL path means "/dev/ttyUSB0"), 0.1 s response
 *  time-out, low latency off. NULL if the device cannot be created. */
NAVLET_C_API bno055_handle bno055_create_uart(const char* device, int baud_rate);

/** Stops every reader, closes the bus and frees the handle. NULL is harmless. */
NAVLET_C_API void bno055_destroy(bno055_handle handle);

/** Detect, reset and configure the chip into `mode` (blocks about 0.75 s). */
NAVLET_C_API bool bno055_begin(bno055_handle handle, int mode);
NAVLET_C_API bool bno055_reset(bno055_handle handle);

NAVLET_C_API void bno055_set_mode(bno055_handle handle, int mode);
/** The chip's mode; 0 also on failure (indistinguishable from CONFIG). */
NAVLET_C_API int bno055_get_mode(bno055_handle handle);
/** The chip's mode (a BNO055_MODE_* code) read from OPR_MODE into *mode:
 *  BNO055_OK, or BNO055_ERROR_IO when the read failed for good (*mode
 *  untouched), so that a failure is told apart from CONFIG. */
NAVLET_C_API bno055_result bno055_read_mode(bno055_handle handle, int* mode);
NAVLET_C_API void bno055_set_ext_crystal_use(bno055_handle handle, bool use);

/* Readings: true and *out written on success; false and *out untouched on
 * failure, for a NULL handle or a NULL out (no bus traffic then). */
NAVLET_C_API bool bno055_get_accelerometer(bno055_handle handle, bno055_vector3* out);
NAVLET_C_API bool bno055_get_magnetometer(bno055_handle handle, bno055_vector3* out);
NAVLET_C_API bool bno055_get_gyroscope(bno055_handle handle, bno055_vector3* out);
/* The chip's Euler angles in radians: x = roll in [-pi/2, pi/2], y = pitch in
 * (-pi, pi], z = heading in [0, 2 pi). Convention: q = Rz(-heading) Ry(roll)
 * Rx(pitch): the heading turns about z, clockwise seen from +z (as a compass),
 * then the roll about the turned y axis, then the pitch about the twice-turned
 * x axis. Not the convention of bno055_to_euler_degrees (see there). */
NAVLET_C_API bool bno055_get_euler_angles(bno055_handle handle, bno055_vector3* out);
NAVLET_C_API bool bno055_get_linear_acceleration(bno055_handle handle, bno055_vector3* out);
NAVLET_C_API bool bno055_get_gravity(bno055_handle handle, bno055_vector3* out);
NAVLET_C_API bool bno055_get_quaternion(bno055_handle handle, bno055_quaternion* out);
NAVLET_C_API bool bno055_get_temperature(bno055_handle handle, int8_t* out);
NAVLET_C_API bool bno055_get_raw_sensor_data(bno055_handle handle, bno055_raw_sensor_data* out);
NAVLET_C_API bool bno055_get_calibration_status(bno055_handle handle,
                                                bno055_calibration_status* out);
NAVLET_C_API bool bno055_is_fully_calibrated(bno055_handle handle);
NAVLET_C_API bool bno055_get_diagnostics(bno055_handle handle, bno055_diagnostics* out);
/* The link's health in numbers: transactions, retries, readings refused by
 * each check, frozen outputs, reconnections and the polling readers' pace.
 * Never touches the bus. A reading a check refuses counts as a failed read
 * attempt and is read again at once; when the re-reads run out, the getter
 * returns false as for a read that failed on the bus. BNO055_OK, or
 * BNO055_ERROR_NULL_ARGUMENT. */
NAVLET_C_API bno055_result bno055_get_link_health(bno055_handle handle, bno055_link_health* out);
/* Read-twice mode (off by default): every burst of the outputs is read twice
 * and delivered only when both reads agree (twice the bus time). */
NAVLET_C_API bno055_result bno055_set_read_twice(bno055_handle handle, bool on);

/* Sensor settings: the setters return BNO055_OK once the setting is recorded
 * and written (a lost write is logged, counted and repaired by the
 * reconnection it triggers, as for every write), or a BNO055_ERROR_* code.
 * The getters read what the chip holds now, with the rules of the readings
 * (page 1 is selected for the read: a configuration operation). */
NAVLET_C_API bno055_result bno055_set_accel_config(bno055_handle handle,
                                                   const bno055_accel_config* config);
NAVLET_C_API bool bno055_get_accel_config(bno055_handle handle, bno055_accel_config* out);
NAVLET_C_API bno055_result bno055_set_gyro_config(bno055_handle handle,
                                                  const bno055_gyro_config* config);
NAVLET_C_API bool bno055_get_gyro_config(bno055_handle handle, bno055_gyro_config* out);
NAVLET_C_API bno055_result bno055_set_mag_config(bno055_handle handle,
                                                 const bno055_mag_config* config);
NAVLET_C_API bool bno055_get_mag_config(bno055_handle handle, bno055_mag_config* out);

/* Identity and health, with the same rules as the readings. The unique id
 * and the self-test are configuration operations (one controlling thread);
 * the self-test switches to CONFIG, waits while the chip runs it (at most
 * 1.5 s) and switches back; a sensor that failed is a result (true). */
NAVLET_C_API bool bno055_get_chip_info(bno055_handle handle, bno055_chip_info* out);
NAVLET_C_API bool bno055_get_self_test_result(bno055_handle handle, bno055_self_test_result* out);
NAVLET_C_API bool bno055_get_system_status(bno055_handle handle, bno055_system_status* out);
NAVLET_C_API bool bno055_get_system_error(bno055_handle handle, bno055_system_error* out);
NAVLET_C_API bool bno055_get_unique_id(bno055_handle handle, bno055_unique_id* out);
NAVLET_C_API bool bno055_run_self_test(bno055_handle handle, bno055_self_test_result* out);
/** Short English descriptions ("fusion running", "self-test failed"); "unknown"
 *  for a value the chip does not define. Never NULL; need no handle. */
NAVLET_C_API const char* bno055_system_status_name(bno055_system_status status);
NAVLET_C_API const char* bno055_system_error_name(bno055_system_error error);

/* Saving replaces a regular file the process may write by a complete new one
 * (rename), refuses a file it may not write, overwrites in place a writable
 * file in a folder it may not write, writes into a device node or FIFO without
 * replacing it, and saves through a symbolic link, keeping the link. */
NAVLET_C_API bool bno055_save_calibration_file(bno055_handle handle, const char* path);
NAVLET_C_API bool bno055_load_calibration_file(bno055_handle handle, const char* path);
NAVLET_C_API void bno055_enable_auto_calibration(bno055_handle handle, const char* path);
NAVLET_C_API void bno055_disable_auto_calibration(bno055_handle handle);

/* Polling readers. bno055_start_async_reading reads every output in one
 * 45-byte burst every 1/rate_hz seconds on a worker thread of its own and
 * hands each reading to `callback` with `user_data`; the raw reader reads
 * the accelerometer, magnetometer and gyroscope in one 18-byte burst. Their
 * cycles keep fixed deadlines; a negative rate reads without pausing. With
 * auto-calibration on, the all-data reader also saves the calibration file
 * once the chip is fully calibrated. BNO055_ERROR_OUT_OF_RANGE for a rate of
 * 0, NaN, infinity or one whose period does not fit; BNO055_ERROR_BUSY when
 * the reader runs already (the earlier callback stays). `user_data` must
 * stay valid until the reader is stopped or the handle destroyed. The
 * callback may stop its own reader or destroy the handle: its thread then
 * ends once the callback returns. */
NAVLET_C_API bno055_result bno055_start_async_reading(bno055_handle handle, double rate_hz,
                                                      bno055_all_data_callback callback,
                                                      void* user_data);
NAVLET_C_API bno055_result bno055_start_async_reading_timed(bno055_handle handle, double rate_hz,
                                                            bno055_timed_all_data_callback callback,
                                                            void* user_data);
/** Stops the all-data reader; returns once its thread has ended. */
NAVLET_C_API void bno055_stop_async_reading(bno055_handle handle);
NAVLET_C_API bno055_result bno055_start_raw_async_reading(bno055_handle handle, double rate_hz,
                                                          bno055_raw_data_callback callback,
                                                          void* user_data);
NAVLET_C_API bno055_result bno055_start_raw_async_reading_timed(
    bno055_handle handle, double rate_hz, bno055_timed_raw_data_callback callback, void* user_data);
/** Stops the raw reader; returns once its thread has ended. */
NAVLET_C_API void bno055_stop_raw_async_reading(bno055_handle handle);

/** Send the library's messages for this handle to `callback` (with
 *  `user_data`) instead of standard error; a NULL callback restores the
 *  standard-error line. Install it before the handle is used from more
 *  than one thread; `user_data` must stay valid until the callback is
 *  replaced or the handle destroyed. */
NAVLET_C_API bno055_result bno055_set_log_callback(bno055_handle handle,
                                                   bno055_log_callback callback, void* user_data);

/** The axis placement (AXIS_MAP_CONFIG): a BNO055_AXIS_REMAP_* value, or any
 *  value that gives each of x, y and z (bits 0-1, 2-3, 4-5) a different
 *  axis; BNO055_ERROR_OUT_OF_RANGE otherwise. Recorded, written through
 *  CONFIG (blocks about 26 ms) and written again after a reconnection. */
NAVLET_C_API bno055_result bno055_set_axis_remap(bno055_handle handle, int remap);
/** The axis signs (AXIS_MAP_SIGN, bits 2 x, 1 y, 0 z): a BNO055_AXIS_SIGN_*
 *  value, 0 to 7; BNO055_ERROR_OUT_OF_RANGE otherwise. As the remap. */
NAVLET_C_API bno055_result bno055_set_axis_sign(bno055_handle handle, int sign);

/** Read the offsets from the chip through CONFIG (blocks about 51 ms; the
 *  mode is restored) and remember them for reconnection: BNO055_OK with
 *  *out written, or BNO055_ERROR_IO with *out untouched. */
NAVLET_C_API bno055_result bno055_get_sensor_offsets(bno055_handle handle, bno055_offsets* out);
/** Write the offsets into the chip through CONFIG; remembered first and
 *  written again after every reconnection, so a lost write (logged and
 *  counted) is repaired later: BNO055_OK once recorded. */
NAVLET_C_API bno055_result bno055_set_sensor_offsets(bno055_handle handle,
                                                     const bno055_offsets* offsets);
/** The same with the chip's raw offset block of BNO055_OFFSET_BLOCK_SIZE
 *  bytes (the content of a calibration file). */
NAVLET_C_API bno055_result bno055_get_sensor_offset_block(bno055_handle handle, uint8_t* out);
NAVLET_C_API bno055_result bno055_set_sensor_offset_block(bno055_handle handle,
                                                          const uint8_t* block);

/** Start the interrupt-driven reader on sysfs GPIO line `gpio_pin`. `user_data`
 *  must stay valid until the reader is stopped or the handle destroyed. False
 *  for a NULL handle or callback, and when the reader already runs (the
 *  earlier callback stays). The callback may stop the reader or destroy the
 *  handle: its thread then ends once the callback returns. */
NAVLET_C_API bool bno055_start_interrupt_driven_reading(bno055_handle handle, int gpio_pin,
                                                        bno055_interrupt_callback callback,
                                                        void* user_data);
/** bno055_start_interrupt_driven_reading with each reading's time stamp. */
NAVLET_C_API bool bno055_start_interrupt_driven_reading_timed(
    bno055_handle handle, int gpio_pin, bno055_timed_interrupt_callback callback, void* user_data);
/** The same reader on line `line_offset` of a GPIO character device: `chip` is
 *  a path ("/dev/gpiochip0"), a device name ("gpiochip0") or the chip's label.
 *  The line is requested as an input with rising edges for the consumer
 *  "navlet" and released at the stop; the timed form passes the kernel's time
 *  stamp of each edge. A missing chip or line or a busy line is logged and the
 *  reader ends by itself. False also for a NULL chip. */
NAVLET_C_API bool bno055_start_interrupt_driven_reading_line(bno055_handle handle, const char* chip,
                                                             unsigned line_offset,
                                                             bno055_interrupt_callback callback,
                                                             void* user_data);
NAVLET_C_API bool bno055_start_interrupt_driven_reading_line_timed(
    bno055_handle handle, const char* chip, unsigned line_offset,
    bno055_timed_interrupt_callback callback, void* user_data);
/** The same on the line named `line_name` ("GPIO17"), looked up across
 *  /dev/gpiochip0, /dev/gpiochip1 and so on. */
NAVLET_C_API bool bno055_start_interrupt_driven_reading_named(bno055_handle handle,
                                                              const char* line_name,
                                                              bno055_interrupt_callback callback,
                                                              void* user_data);
NAVLET_C_API bool bno055_start_interrupt_driven_reading_named_timed(
    bno055_handle handle, const char* line_name, bno055_timed_interrupt_callback callback,
    void* user_data);
NAVLET_C_API void bno055_stop_interrupt_driven_reading(bno055_handle handle);

/* Data-ready sources for bno055_set_data_ready_interrupts (combine with |). */
#define BNO055_DATA_READY_ACCEL 0x01u /* accelerometer / fusion data, ~100 Hz */
#define BNO055_DATA_READY_MAG 0x02u   /* magnetometer data, ~20 Hz */
#define BNO055_DATA_READY_GYRO 0x10u  /* gyroscope data (newer firmware) */
/** Route data-ready interrupts to the chip's INT pin (0 switches them off);
 *  recorded and written again by begin and after a reconnection. The
 *  interrupt-driven reader clears the interrupt after each edge's reading. */
NAVLET_C_API void bno055_set_data_ready_interrupts(bno055_handle handle, uint8_t sources);

/* Motion event settings (see bno055_any_motion_config): BNO055_OK, or a
 * BNO055_ERROR_* code. */
NAVLET_C_API bno055_result bno055_set_any_motion(bno055_handle handle,
                                                 const bno055_any_motion_config* config);
NAVLET_C_API bool bno055_get_any_motion(bno055_handle handle, bno055_any_motion_config* out);
NAVLET_C_API bno055_result bno055_set_no_motion(bno055_handle handle,
                                                const bno055_no_motion_config* config);
NAVLET_C_API bool bno055_get_no_motion(bno055_handle handle, bno055_no_motion_config* out);
NAVLET_C_API bno055_result bno055_set_high_g(bno055_handle handle,
                                             const bno055_high_g_config* config);
NAVLET_C_API bool bno055_get_high_g(bno055_handle handle, bno055_high_g_config* out);
NAVLET_C_API bno055_result bno055_set_gyro_any_motion(bno055_handle handle,
                                                      const bno055_gyro_any_motion_config* config);
NAVLET_C_API bool bno055_get_gyro_any_motion(bno055_handle handle,
                                             bno055_gyro_any_motion_config* out);
NAVLET_C_API bno055_result bno055_set_gyro_high_rate(bno055_handle handle,
                                                     const bno055_gyro_high_rate_config* config);
NAVLET_C_API bool bno055_get_gyro_high_rate(bno055_handle handle,
                                            bno055_gyro_high_rate_config* out);
/** Enable (or disable) a BNO055_MOTION_* event and route it to the INT pin,
 *  beside the data-ready sources; BNO055_ERROR_OUT_OF_RANGE for another
 *  number. */
NAVLET_C_API bno055_result bno055_enable_motion_event(bno055_handle handle, int event,
                                                      bool enabled);
/** Whether the chip holds the event enabled and routed; false also when the
 *  read fails. */
NAVLET_C_API bool bno055_is_motion_event_enabled(bno055_handle handle, int event);

/** Start the motion event reader on sysfs GPIO line `gpio_pin`: on each INT
 *  edge it reads INT_STA, clears the interrupt and calls `callback` once per
 *  motion event bit. False for a NULL handle or callback, when it already
 *  runs, and while the interrupt-driven reader runs (one reader of the INT
 *  pin at a time). On a device whose Transport is open it reads INT_STA every
 *  10 ms instead. `user_data` must stay valid until the reader stops. */
NAVLET_C_API bool bno055_start_motion_event_reading(bno055_handle handle, int gpio_pin,
                                                    bno055_motion_event_callback callback,
                                                    void* user_data);
/** The same on line `line_offset` of a GPIO character device (path, device
 *  name or label), or on the line named `line_name`. */
NAVLET_C_API bool bno055_start_motion_event_reading_line(bno055_handle handle, const char* chip,
                                                         unsigned line_offset,
                                                         bno055_motion_event_callback callback,
                                                         void* user_data);
NAVLET_C_API bool bno055_start_motion_event_reading_named(bno055_handle handle,
                                                          const char* line_name,
                                                          bno055_motion_event_callback callback,
                                                          void* user_data);
NAVLET_C_API void bno055_stop_motion_event_reading(bno055_handle handle);

/** Why the INT line named by the last start of the interrupt-driven or
 *  motion event reader could not be had (a missing chip, line or value
 *  file, a line another program holds, "Permission denied" with the
 *  device's path), or why that reader lost it while running (its GPIO chip
 *  removed; the reader then ends by itself). Empty while the line is fine.
 *  A start opens its line before it returns, so this is set as soon as the
 *  start returns. Copies at most `size` - 1 bytes and a terminating zero
 *  into `buffer` (none when it is NULL or `size` is 0) and returns the
 *  length of the whole text, as snprintf does; 0 for a NULL handle. */
NAVLET_C_API size_t bno055_interrupt_line_error(bno055_handle handle, char* buffer, size_t size);

NAVLET_C_API void bno055_enter_suspend_mode(bno055_handle handle);
NAVLET_C_API void bno055_enter_normal_mode(bno055_handle handle);

/** Euler angles in degrees (x roll in (-180, 180], y pitch in [-90, 90], z yaw
 *  in [0, 360)); NULL gives (0, 0, 0). Needs no handle.
 *  Convention: q = Rz(yaw) Ry(pitch) Rx(roll): the yaw turns about z,
 *  counter-clockwise seen from +z, then the pitch about the turned y axis,
 *  then the roll about the twice-turned x axis. A yaw that would round to 360
 *  is 0. For the quaternion of bno055_get_quaternion this gives x = the chip's
 *  pitch, y = the chip's roll and z = 360 - the chip's heading (0 for a
 *  heading of 0) of bno055_get_euler_angles, in degrees: the chip's roll 10,
 *  pitch 20, heading 30 becomes (20, 10, 330). */
NAVLET_C_API bno055_vector3 bno055_to_euler_degrees(const bno055_quaternion* q);

#ifdef __cplusplus
}
#endif

#endif /* NAVLET_H */

// SPDX-License-Identifier: MIT
/* Cases of the C interface that behave the same on every bus, run by each
 * bus's test program against the device of its rig. */
#define _POSIX_C_SOURCE 200809L

#include "capi_cases.h"

#include <math.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* --- Record layouts ---------------------------------------------------------
 * The records are copied field by field from the library's value types, so
 * their shape is part of the interface: fixed sizes, fixed order, no padding. */
#define CAPI_FIELD(type, field, offset, size)                                                \
    _Static_assert(offsetof(type, field) == (offset) && sizeof(((type*)0)->field) == (size), \
                   #type "." #field " moved or changed width")
/* A record of three or four fields of one width, packed in this order. */
#define CAPI_RECORD3(type, width, a, b, c)                      \
    _Static_assert(sizeof(type) == 3 * (width), #type " size"); \
    CAPI_FIELD(type, a, 0, width);                              \
    CAPI_FIELD(type, b, (width), width);                        \
    CAPI_FIELD(type, c, 2 * (width), width)
#define CAPI_RECORD4(type, width, a, b, c, d)                   \
    _Static_assert(sizeof(type) == 4 * (width), #type " size"); \
    CAPI_FIELD(type, a, 0, width);                              \
    CAPI_FIELD(type, b, (width), width);                        \
    CAPI_FIELD(type, c, 2 * (width), width);                    \
    CAPI_FIELD(type, d, 3 * (width), width)

_Static_assert(sizeof(float) == 4, "records need 32-bit floats");
_Static_assert(sizeof(bool) == 1, "bool crosses the interface as one byte");
_Static_assert(sizeof(bno055_handle) == sizeof(void*), "the handle is a pointer");

CAPI_RECORD3(bno055_vector3, 4, x, y, z);
CAPI_RECORD4(bno055_quaternion, 4, w, x, y, z);
CAPI_RECORD4(bno055_calibration_status, 1, sys, gyro, accel, mag);
CAPI_RECORD4(bno055_diagnostics, 4, write_failures, read_failures, reconnect_attempts,
             unexpected_resets);
CAPI_RECORD3(bno055_raw_sensor_data, 12, accel, mag, gyro);

/* --- Helpers ----------------------------------------------------------------- */

#define CAPI_PI 3.14159265358979323846

static void expect_near(double got, double want, const char* what) {
    if (fabs(got - want) > 1e-4 + 1e-5 * fabs(want)) {
        fail_msg("%s: got %.7g, want %.7g", what, got, want);
    }
}

static void expect_vector(bno055_vector3 got, double x, double y, double z, const char* what) {
    expect_near(got.x, x, what);
    expect_near(got.y, y, what);
    expect_near(got.z, z, what);
}

typedef bool (*vector_getter)(bno055_handle, bno055_vector3*);

/* The six vector readings, where each sits in the chip's output window
 * (offset from the accelerometer's first register), the raw values placed
 * there in register order by the readings case, which of them lands in x, y
 * and z (the chip gives Euler angles as heading, roll, pitch), and the factor
 * that turns them into units. */
static const struct {
    const char* name;
    vector_getter get;
    size_t offset;
    int16_t raw[3];
    int xyz[3];
    double scale;
} vectors[] = {
    {"accelerometer", bno055_get_accelerometer, 0, {100, -250, 981}, {0, 1, 2}, 0.01},
    {"magnetometer", bno055_get_magnetometer, 6, {16, -32, 800}, {0, 1, 2}, 1.0 / 16.0},
    {"gyroscope", bno055_get_gyroscope, 12, {2880, -1440, 720}, {0, 1, 2}, CAPI_PI / 2880.0},
    {"euler", bno055_get_euler_angles, 18, {5759, 1440, -720}, {1, 2, 0}, CAPI_PI / 2880.0},
    {"linear acceleration", bno055_get_linear_acceleration, 32, {50, -50, 0}, {0, 1, 2}, 0.01},
    {"gravity", bno055_get_gravity, 38, {0, -100, 981}, {0, 1, 2}, 0.01},
};
enum { VECTORS = sizeof vectors / sizeof vectors[0] };

/* offset 24, 2^-14; of unit length, as the chip gives it (another is refused) */
static const int16_t quaternion_raw[4] = {8192, -8192, 8192, -8192};
static const uint8_t temperature_raw = 0xF6; /* offset 44: -10 °C */

static void put16(uint8_t* window, size_t offset, int16_t value) {
    const uint16_t u = (uint16_t)value;
    window[offset] = (uint8_t)(u & 0xFFu);
    window[offset + 1] = (uint8_t)(u >> 8);
}

static void ignore_reading(const bno055_raw_sensor_data* data, void* user_data) {
    (void)data;
    (void)user_data;
}

static void ignore_timed_reading(const bno055_raw_sensor_data* data, int64_t timestamp_ns,
                                 void* user_data) {
    (void)data;
    (void)timestamp_ns;
    (void)user_data;
}

/* The caller's records of the readings filled with a marker byte, and a copy
 * of each as it was, to show that a failed call left them untouched. */
typedef struct {
    bno055_vector3 v, v0;
    bno055_quaternion q, q0;
    int8_t t;
    bno055_raw_sensor_data raw, raw0;
    bno055_calibration_status cal, cal0;
    bno055_diagnostics diag, diag0;
} marked_outputs;

static marked_outputs marked(void) {
    marked_outputs o;
    memset(&o, 0x5A, sizeof o);
    return o;
}

/* --- Cases ------------------------------------------------------------------- */

/* Every handle-taking function with a null handle: its failure value, no bus
 * transaction, and the caller's records as they were. */
void capi_null_handle_fails_without_traffic(void** state) {
    (void)state;
    marked_outputs o = marked();
    const long traffic = navletsim_chip_log_size(rig.chip);

    bno055_destroy(NULL);
    assert_false(bno055_begin(NULL, CAPI_MODE_NDOF));
    assert_false(bno055_reset(NULL));
    bno055_set_mode(NULL, CAPI_MODE_IMU);
    assert_int_equal(bno055_get_mode(NULL), 0);
    bno055_set_ext_crystal_use(NULL, true);
    for (size_t i = 0; i < VECTORS; ++i) {
        assert_false(vectors[i].get(NULL, &o.v));
    }
    assert_false(bno055_get_quaternion(NULL, &o.q));
    assert_false(bno055_get_temperature(NULL, &o.t));
    assert_false(bno055_get_raw_sensor_data(NULL, &o.raw));
    assert_false(bno055_get_calibration_status(NULL, &o.cal));
    assert_false(bno055_is_fully_calibrated(NULL));
    assert_false(bno055_get_diagnostics(NULL, &o.diag));
    assert_false(bno055_save_calibration_file(NULL, "/nonexistent/calibration.bin"));
    assert_false(bno055_load_calibration_file(NULL, "/nonexistent/calibration.bin"));
    bno055_enable_auto_calibration(NULL, "/nonexistent/calibration.bin");
    bno055_disable_auto_calibration(NULL);
    assert_false(bno055_start_interrupt_driven_reading(NULL, 17, ignore_reading, NULL));
    assert_false(bno055_start_interrupt_driven_reading_timed(NULL, 17, ignore_timed_reading, NULL));
    bno055_stop_interrupt_driven_reading(NULL);
    bno055_enter_suspend_mode(NULL);
    bno055_enter_normal_mode(NULL);

    assert_memory_equal(&o.v, &o.v0, sizeof o.v);
    assert_memory_equal(&o.q, &o.q0, sizeof o.q);
    assert_int_equal((uint8_t)o.t, 0x5A);
    assert_memory_equal(&o.raw, &o.raw0, sizeof o.raw);
    assert_memory_equal(&o.cal, &o.cal0, sizeof o.cal);
    assert_memory_equal(&o.diag, &o.diag0, sizeof o.diag);
    assert_int_equal(navletsim_chip_log_size(rig.chip), traffic);
}

/* A live handle with null output pointers, null paths or a null callback:
 * false, and nothing reaches the chip. */
void capi_null_outputs_fail_without_traffic(void** state) {
    (void)state;
    bno055_diagnostics before;
    assert_true(bno055_get_diagnostics(rig.dev, &before));
    const long traffic = navletsim_chip_log_size(rig.chip);

    for (size_t i = 0; i < VECTORS; ++i) {
        assert_false(vectors[i].get(rig.dev, NULL));
    }
    assert_false(bno055_get_quaternion(rig.dev, NULL));
    assert_false(bno055_get_temperature(rig.dev, NULL));
    assert_false(bno055_get_raw_sensor_data(rig.dev, NULL));
    assert_false(bno055_get_calibration_status(rig.dev, NULL));
    assert_false(bno055_get_diagnostics(rig.dev, NULL));
    assert_false(bno055_save_calibration_file(rig.dev, NULL));
    assert_false(bno055_load_calibration_file(rig.dev, NULL));
    bno055_enable_auto_calibration(rig.dev, NULL);
    assert_false(bno055_start_interrupt_driven_reading(rig.dev, 17, NULL, NULL));

    assert_int_equal(navletsim_chip_log_size(rig.chip), traffic);
    bno055_diagnostics after;
    assert_true(bno055_get_diagnostics(rig.dev, &after));
    assert_memory_equal(&after, &before, sizeof after);
}

/* With the chip's outputs fixed to known bytes, every reading arrives in its
 * record in the right fields and units; the temperature keeps its sign. */
void capi_readings_reach_the_caller_field_by_field(void** state) {
    (void)state;
    uint8_t window[45] = {0};
    for (size_t i = 0; i < VECTORS; ++i) {
        for (size_t k = 0; k < 3; ++k) {
            put16(window, vectors[i].offset + 2 * k, vectors[i].raw[k]);
        }
    }
    for (size_t k = 0; k < 4; ++k) {
        put16(window, 24 + 2 * k, quaternion_raw[k]);
    }
    window[44] = temperature_raw;
    assert_int_equal(navletsim_chip_set_output_override(rig.chip, 0x08, window, sizeof window), 0);

    for (size_t i = 0; i < VECTORS; ++i) {
        bno055_vector3 v;
        memset(&v, 0, sizeof v);
        if (!vectors[i].get(rig.dev, &v)) {
            fail_msg("%s: no reading", vectors[i].name);
        }
        const int16_t* raw = vectors[i].raw;
        const int* xyz = vectors[i].xyz;
        const double scale = vectors[i].scale;
        expect_vector(v, raw[xyz[0]] * scale, raw[xyz[1]] * scale, raw[xyz[2]] * scale,
                      vectors[i].name);
    }

    bno055_quaternion q;
    assert_true(bno055_get_quaternion(rig.dev, &q));
    expect_near(q.w, 0.5, "quaternion w");
    expect_near(q.x, -0.5, "quaternion x");
    expect_near(q.y, 0.5, "quaternion y");
    expect_near(q.z, -0.5, "quaternion z");

    int8_t t = 0;
    assert_true(bno055_get_temperature(rig.dev, &t));
    assert_int_equal(t, -10);

    bno055_raw_sensor_data raw;
    assert_true(bno055_get_raw_sensor_data(rig.dev, &raw));
    expect_vector(raw.accel, 1.0, -2.5, 9.81, "raw accel");
    expect_vector(raw.mag, 1.0, -2.0, 50.0, "raw mag");
    expect_vector(raw.gyro, CAPI_PI, -CAPI_PI / 2, CAPI_PI / 4, "raw gyro");
}

/* Reads that fail for good: false (0 for the mode), every record exactly as
 * it was, and the failures counted in the diagnostics. The mode and the
 * calibration status come from throwing class operations, so this also shows
 * their exceptions stop at the interface. */
void capi_failed_reads_leave_outputs_untouched(void** state) {
    (void)state;
    navletsim_chip_set_calibration_levels(rig.chip, 3, 3, 3, 3);
    assert_true(bno055_is_fully_calibrated(rig.dev));
    assert_int_equal(bno055_get_mode(rig.dev), CAPI_MODE_NDOF);
    bno055_diagnostics before;
    assert_true(bno055_get_diagnostics(rig.dev, &before));

    marked_outputs o = marked();

    rig.break_reads(true);
    for (size_t i = 0; i < VECTORS; ++i) {
        if (vectors[i].get(rig.dev, &o.v)) {
            fail_msg("%s: a reading from a failing bus", vectors[i].name);
        }
        assert_memory_equal(&o.v, &o.v0, sizeof o.v);
    }
    assert_false(bno055_get_quaternion(rig.dev, &o.q));
    assert_memory_equal(&o.q, &o.q0, sizeof o.q);
    assert_false(bno055_get_raw_sensor_data(rig.dev, &o.raw));
    assert_memory_equal(&o.raw, &o.raw0, sizeof o.raw);
    assert_false(bno055_get_temperature(rig.dev, &o.t));
    assert_int_equal(o.t, 0x5A);
    assert_false(bno055_get_calibration_status(rig.dev, &o.cal));
    assert_memory_equal(&o.cal, &o.cal0, sizeof o.cal);
    assert_false(bno055_is_fully_calibrated(rig.dev));
    assert_int_equal(bno055_get_mode(rig.dev), 0);

    bno055_diagnostics after;
    assert_true(bno055_get_diagnostics(rig.dev, &after));
    rig.break_reads(false);
    assert_true(after.read_failures > before.read_failures);
    assert_true(after.reconnect_attempts > before.reconnect_attempts);

    /* The device recovers once the bus answers again. */
    assert_true(bno055_get_accelerometer(rig.dev, &o.v));
}

/* The four levels land in their own fields; fully calibrated means all four
 * at 3. */
void capi_calibration_levels(void** state) {
    (void)state;
    static const struct {
        uint8_t sys, gyro, accel, mag;
        bool full;
    } cases[] = {
        {3, 3, 3, 2, false},
        {3, 3, 3, 3, true},
        {2, 3, 3, 3, false},
        {0, 1, 2, 3, false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        navletsim_chip_set_calibration_levels(rig.chip, cases[i].sys, cases[i].gyro, cases[i].accel,
                                              cases[i].mag);
        bno055_calibration_status s;
        assert_true(bno055_get_calibration_status(rig.dev, &s));
        const bno055_calibration_status want = {cases[i].sys, cases[i].gyro, cases[i].accel,
                                                cases[i].mag};
        if (memcmp(&s, &want, sizeof s) != 0) {
            fail_msg("levels %u,%u,%u,%u read as %u,%u,%u,%u", want.sys, want.gyro, want.accel,
                     want.mag, s.sys, s.gyro, s.accel, s.mag);
        }
        if (bno055_is_fully_calibrated(rig.dev) != cases[i].full) {
            fail_msg("levels %u,%u,%u,%u: fully calibrated should be %d", want.sys, want.gyro,
                     want.accel, want.mag, cases[i].full);
        }
    }
}

/* Modes cross as plain ints; the clock source and the power mode reach the
 * chip's registers. */
void capi_mode_clock_and_power(void** state) {
    (void)state;
    enum { SYS_TRIGGER = 0x3F, PWR_MODE = 0x3E, EXT_CLOCK = 0x80, SUSPEND = 0x02 };

    bno055_set_mode(rig.dev, CAPI_MODE_IMU);
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_IMU);
    assert_int_equal(bno055_get_mode(rig.dev), CAPI_MODE_IMU);

    bno055_set_ext_crystal_use(rig.dev, true);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, SYS_TRIGGER) & EXT_CLOCK, EXT_CLOCK);
    bno055_set_ext_crystal_use(rig.dev, false);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, SYS_TRIGGER) & EXT_CLOCK, 0);
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_IMU);

    bno055_enter_suspend_mode(rig.dev);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, PWR_MODE), SUSPEND);
    bno055_enter_normal_mode(rig.dev);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, PWR_MODE), 0);
}

/* Load writes a file's 22-byte block into the chip's offset registers; save
 * writes the chip's block back out; unreadable or unwritable paths give false. */
void capi_calibration_file_round_trip(void** state) {
    (void)state;
    enum { OFFSETS = CAPI_OFFSETS, OFFSETS_LEN = CAPI_OFFSETS_LEN };
    char dir[] = "/tmp/navlet-capi-XXXXXX";
    assert_non_null(mkdtemp(dir));
    char in[sizeof dir + 32];
    char out[sizeof dir + 32];
    char missing[sizeof dir + 32];
    char unwritable[sizeof dir + 32];
    snprintf(in, sizeof in, "%s/in.bin", dir);
    snprintf(out, sizeof out, "%s/out.bin", dir);
    snprintf(missing, sizeof missing, "%s/missing.bin", dir);
    snprintf(unwritable, sizeof unwritable, "%s/no-such-dir/out.bin", dir);

    uint8_t block[OFFSETS_LEN];
    capi_write_block_file(in, 0x30, block);

    assert_true(bno055_load_calibration_file(rig.dev, in));
    for (int i = 0; i < OFFSETS_LEN; ++i) {
        assert_int_equal(navletsim_chip_peek(rig.chip, 0, (uint8_t)(OFFSETS + i)), block[i]);
    }

    assert_true(bno055_save_calibration_file(rig.dev, out));
    uint8_t saved[OFFSETS_LEN + 1];
    FILE* f = fopen(out, "rb");
    assert_non_null(f);
    const size_t got = fread(saved, 1, sizeof saved, f);
    fclose(f);
    assert_int_equal(got, OFFSETS_LEN);
    assert_memory_equal(saved, block, OFFSETS_LEN);

    assert_false(bno055_load_calibration_file(rig.dev, missing));
    assert_false(bno055_save_calibration_file(rig.dev, unwritable));

    unlink(in);
    unlink(out);
    rmdir(dir);
}

/* The quaternion-to-Euler conversion needs no device; a null quaternion
 * gives zeros. */
void capi_to_euler_degrees(void** state) {
    (void)state;
    const bno055_vector3 none = bno055_to_euler_degrees(NULL);
    expect_vector(none, 0.0, 0.0, 0.0, "null quaternion");

    static const struct {
        bno055_quaternion q;
        double roll, pitch, yaw;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, 0.0, 0.0, 0.0},
        {{0.0f, 0.0f, 0.0f, 1.0f}, 0.0, 0.0, 180.0},
        {{0.0f, 1.0f, 0.0f, 0.0f}, 180.0, 0.0, 0.0},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 90.0, 0.0, 90.0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char what[96];
        snprintf(what, sizeof what, "quaternion (%g, %g, %g, %g)", cases[i].q.w, cases[i].q.x,
                 cases[i].q.y, cases[i].q.z);
        expect_vector(bno055_to_euler_degrees(&cases[i].q), cases[i].roll, cases[i].pitch,
                      cases[i].yaw, what);
    }
}

/* Identity and health: the decoded records and codes, their names, the
 * unique id from page 1, a self-test with a failing part (the mode comes
 * back), and failed reads that leave the records as they were. */
void capi_identity_and_health(void** state) {
    (void)state;
    bno055_chip_info info;
    assert_false(bno055_get_chip_info(NULL, &info));
    assert_true(bno055_get_chip_info(rig.dev, &info));
    assert_int_equal(info.chip_id, 0xA0);
    assert_int_equal(info.accel_id, 0xFB);
    assert_int_equal(info.mag_id, 0x32);
    assert_int_equal(info.gyro_id, 0x0F);
    assert_int_equal(info.sw_revision, navletsim_chip_peek(rig.chip, 0, 0x05) << 8 |
                                           navletsim_chip_peek(rig.chip, 0, 0x04));
    assert_int_equal(info.bootloader_revision, navletsim_chip_peek(rig.chip, 0, 0x06));

    bno055_system_status status = 0xFF;
    bno055_system_error error = 0xFF;
    assert_true(bno055_get_system_status(rig.dev, &status));
    assert_int_equal(status, BNO055_SYSTEM_STATUS_FUSION_RUNNING);
    assert_true(bno055_get_system_error(rig.dev, &error));
    assert_int_equal(error, BNO055_SYSTEM_ERROR_NONE);
    navletsim_chip_set_system_error(rig.chip, BNO055_SYSTEM_ERROR_FUSION_CONFIGURATION);
    assert_true(bno055_get_system_status(rig.dev, &status));
    assert_true(bno055_get_system_error(rig.dev, &error));
    navletsim_chip_set_system_error(rig.chip, 0);
    assert_int_equal(status, BNO055_SYSTEM_STATUS_SYSTEM_ERROR);
    assert_int_equal(error, BNO055_SYSTEM_ERROR_FUSION_CONFIGURATION);
    assert_string_equal(bno055_system_status_name(status), "system error");
    assert_string_equal(bno055_system_error_name(error), "fusion algorithm configuration error");
    assert_string_equal(bno055_system_status_name(200), "unknown");

    bno055_unique_id id;
    uint8_t want[16];
    assert_int_equal(navletsim_chip_unique_id(rig.chip, want), 0);
    assert_true(bno055_get_unique_id(rig.dev, &id));
    assert_memory_equal(id.bytes, want, sizeof want);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, 0x07), 0);

    bno055_self_test_result result;
    assert_true(bno055_get_self_test_result(rig.dev, &result));
    assert_true(result.accel && result.mag && result.gyro && result.mcu);
    navletsim_chip_set_self_test_failures(rig.chip, 0x01);
    const bool ran = bno055_run_self_test(rig.dev, &result);
    navletsim_chip_set_self_test_failures(rig.chip, 0);
    assert_true(ran);
    assert_false(result.accel);
    assert_true(result.mag && result.gyro && result.mcu);
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_NDOF);

    bno055_chip_info info0;
    memset(&info0, 0x5A, sizeof info0);
    info = info0;
    memset(&id, 0x5A, sizeof id);
    rig.break_reads(true);
    assert_false(bno055_get_chip_info(rig.dev, &info));
    assert_false(bno055_get_unique_id(rig.dev, &id));
    rig.break_reads(false);
    assert_memory_equal(&info, &info0, sizeof info);
    for (size_t i = 0; i < sizeof id.bytes; ++i) {
        assert_int_equal(id.bytes[i], 0x5A);
    }
}

/* Three refused temperature reads escalate to a reconnection. */
static void force_reconnection(void) {
    bno055_diagnostics before, after;
    assert_true(bno055_get_diagnostics(rig.dev, &before));
    navletsim_fault f;
    navletsim_fault_init(&f);
    f.kind = NAVLETSIM_FAULT_FAIL;
    f.count = 3;
    f.match = NAVLETSIM_MATCH_READS;
    f.reg = 0x34;
    assert_int_equal(navletsim_chip_inject_fault(rig.chip, &f), 0);
    int8_t t;
    assert_true(bno055_get_temperature(rig.dev, &t));
    assert_true(bno055_get_diagnostics(rig.dev, &after));
    assert_int_equal(after.reconnect_attempts, before.reconnect_attempts + 1);
}

/* The settings held by the chip and returned by the getters. */
static void expect_settings(const bno055_accel_config* a, const bno055_gyro_config* g,
                            const bno055_mag_config* m, uint8_t acc_reg, uint8_t gyr0_reg,
                            uint8_t mag_reg) {
    bno055_accel_config ga;
    bno055_gyro_config gg;
    bno055_mag_config gm;
    assert_true(bno055_get_accel_config(rig.dev, &ga));
    assert_true(bno055_get_gyro_config(rig.dev, &gg));
    assert_true(bno055_get_mag_config(rig.dev, &gm));
    assert_memory_equal(&ga, a, sizeof ga);
    assert_memory_equal(&gg, g, sizeof gg);
    assert_memory_equal(&gm, m, sizeof gm);
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x08), acc_reg);
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x0A), gyr0_reg);
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x0B), g->power_mode);
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x09), mag_reg);
}

/* Settings in AMG (no fusion): written, read back, restored by a reconnection
 * and by begin; out-of-range fields and NULLs refused without traffic. */
void capi_sensor_settings(void** state) {
    (void)state;
    static const struct {
        bno055_accel_config acc;
        bno055_gyro_config gyr;
        bno055_mag_config mag;
        uint8_t acc_reg, gyr0_reg, mag_reg;
    } cases[] = {
        {{BNO055_ACCEL_RANGE_16G, BNO055_ACCEL_BANDWIDTH_7_81HZ, BNO055_ACCEL_POWER_LOW_POWER_1},
         {BNO055_GYRO_RANGE_125DPS, BNO055_GYRO_BANDWIDTH_64HZ, BNO055_GYRO_POWER_SUSPEND},
         {BNO055_MAG_RATE_30HZ, BNO055_MAG_OPERATION_HIGH_ACCURACY, BNO055_MAG_POWER_SLEEP},
         0x43,
         0x34,
         0x3F},
        {{BNO055_ACCEL_RANGE_2G, BNO055_ACCEL_BANDWIDTH_500HZ, BNO055_ACCEL_POWER_NORMAL},
         {BNO055_GYRO_RANGE_500DPS, BNO055_GYRO_BANDWIDTH_116HZ, BNO055_GYRO_POWER_NORMAL},
         {BNO055_MAG_RATE_6HZ, BNO055_MAG_OPERATION_LOW_POWER, BNO055_MAG_POWER_NORMAL},
         0x18,
         0x12,
         0x01},
    };
    bno055_set_mode(rig.dev, 7);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        assert_int_equal(bno055_set_accel_config(rig.dev, &cases[i].acc), BNO055_OK);
        assert_int_equal(bno055_set_gyro_config(rig.dev, &cases[i].gyr), BNO055_OK);
        assert_int_equal(bno055_set_mag_config(rig.dev, &cases[i].mag), BNO055_OK);
        /* As set, after a reconnection, after begin. */
        for (int step = 0; step < 3; ++step) {
            if (step == 1) {
                force_reconnection();
            } else if (step == 2) {
                assert_true(bno055_begin(rig.dev, 7));
            }
            expect_settings(&cases[i].acc, &cases[i].gyr, &cases[i].mag, cases[i].acc_reg,
                            cases[i].gyr0_reg, cases[i].mag_reg);
        }
    }

    const bno055_accel_config bad_acc = {4, 0, 0};
    const bno055_gyro_config bad_gyr = {0, 0, 5};
    const bno055_mag_config bad_mag = {8, 0, 0};
    const long writes = navletsim_chip_log_size(rig.chip);
    assert_int_equal(bno055_set_accel_config(rig.dev, &bad_acc), BNO055_ERROR_OUT_OF_RANGE);
    assert_int_equal(bno055_set_gyro_config(rig.dev, &bad_gyr), BNO055_ERROR_OUT_OF_RANGE);
    assert_int_equal(bno055_set_mag_config(rig.dev, &bad_mag), BNO055_ERROR_OUT_OF_RANGE);
    assert_int_equal(bno055_set_accel_config(NULL, &cases[0].acc), BNO055_ERROR_NULL_ARGUMENT);
    assert_int_equal(bno055_set_gyro_config(rig.dev, NULL), BNO055_ERROR_NULL_ARGUMENT);
    bno055_mag_config out;
    assert_false(bno055_get_mag_config(NULL, &out));
    assert_false(bno055_get_mag_config(rig.dev, NULL));
    assert_int_equal(navletsim_chip_log_size(rig.chip), writes);
    bno055_begin(rig.dev, CAPI_MODE_NDOF);
}

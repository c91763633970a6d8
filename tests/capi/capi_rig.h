/* Shared pieces of the C interface tests: one device on a virtual chip per
 * test program (reached over the fake i2c-dev device or a pseudo-terminal),
 * and the cases that behave the same on either bus. */
#ifndef CAPI_RIG_H
#define CAPI_RIG_H

#include <setjmp.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <cmocka.h>

#include "navlet.h"
#include "navletsim/navletsim.h"

/* The chip and the device of the running program; begin() has succeeded in
 * NDOF mode before the first case runs. break_reads(true) makes every read
 * of the device fail for good, break_reads(false) lets the bus work again. */
typedef struct capi_rig {
    navletsim_chip* chip;
    bno055_handle dev;
    void (*break_reads)(bool broken);
} capi_rig;

extern capi_rig rig;

enum { CAPI_MODE_CONFIG = 0, CAPI_MODE_IMU = 8, CAPI_MODE_NDOF = 12 };

/* The offset block: its first register and its length. */
enum { CAPI_OFFSETS = 0x55, CAPI_OFFSETS_LEN = 22 };

/* Write a calibration file of one block holding first, first + 1, ... into
 * path; the block is also copied to block when it is not NULL. */
void capi_write_block_file(const char* path, uint8_t first, uint8_t* block);
/* Sleep for ms milliseconds. */
void capi_sleep_ms(unsigned ms);
/* Milliseconds on the monotonic clock. */
double capi_now_ms(void);
/* Make the chip refuse every read until its faults are cleared. */
void capi_fail_all_reads(void);
/* Per-case teardown: a working bus, no faults, no fixed outputs, the chip
 * back in NDOF with nothing calibrated. */
int capi_restore(void** state);

void capi_null_handle_fails_without_traffic(void** state);
void capi_null_outputs_fail_without_traffic(void** state);
void capi_readings_reach_the_caller_field_by_field(void** state);
void capi_failed_reads_leave_outputs_untouched(void** state);
void capi_calibration_levels(void** state);
void capi_mode_clock_and_power(void** state);
void capi_calibration_file_round_trip(void** state);
void capi_identity_and_health(void** state);
void capi_sensor_settings(void** state);
/* Needs no device: listed by one program only. */
void capi_to_euler_degrees(void** state);

/* The cases above, for a program's table. */
#define CAPI_BUS_TESTS                                                                          \
    cmocka_unit_test_teardown(capi_null_handle_fails_without_traffic, capi_restore),            \
        cmocka_unit_test_teardown(capi_null_outputs_fail_without_traffic, capi_restore),        \
        cmocka_unit_test_teardown(capi_readings_reach_the_caller_field_by_field, capi_restore), \
        cmocka_unit_test_teardown(capi_failed_reads_leave_outputs_untouched, capi_restore),     \
        cmocka_unit_test_teardown(capi_calibration_levels, capi_restore),                       \
        cmocka_unit_test_teardown(capi_mode_clock_and_power, capi_restore),                     \
        cmocka_unit_test_teardown(capi_calibration_file_round_trip, capi_restore),              \
        cmocka_unit_test_teardown(capi_identity_and_health, capi_restore),                      \
        cmocka_unit_test_teardown(capi_sensor_settings, capi_restore)

#endif

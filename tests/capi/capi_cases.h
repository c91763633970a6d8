// SPDX-License-Identifier: MIT
/* The cases of the C interface tests that behave the same on either bus,
 * run against the device of the program's rig. */
#ifndef CAPI_CASES_H
#define CAPI_CASES_H

#include "capi_rig.h"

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

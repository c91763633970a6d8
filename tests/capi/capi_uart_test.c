// SPDX-License-Identifier: MIT
/* The C interface over a serial port: a pseudo-terminal answering the chip's
 * UART register protocol. */
#define _POSIX_C_SOURCE 200809L

#include "capi_cases.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { OFFSETS = CAPI_OFFSETS, OFFSETS_LEN = CAPI_OFFSETS_LEN };

static bool chip_offsets_are(const uint8_t* block) {
    for (int i = 0; i < OFFSETS_LEN; ++i) {
        if (navletsim_chip_peek(rig.chip, 0, (uint8_t)(OFFSETS + i)) != block[i]) {
            return false;
        }
    }
    return true;
}

/* With auto-calibration on, reset() runs begin() again, which loads the file
 * named earlier (the library keeps its own copy of the path); switched off,
 * the next reset writes the block the device recorded, without the file. */
static void reset_with_and_without_auto_calibration(void** state) {
    (void)state;
    char dir[] = "/tmp/navlet-capi-XXXXXX";
    assert_non_null(mkdtemp(dir));
    char path[sizeof dir + 32];
    snprintf(path, sizeof path, "%s/calibration.bin", dir);
    uint8_t block[OFFSETS_LEN];
    capi_write_block_file(path, 0xA0, block);

    char argument[sizeof path];
    memcpy(argument, path, sizeof path);
    bno055_enable_auto_calibration(rig.dev, argument);
    memset(argument, 'x', sizeof argument - 1);

    const int resets = navletsim_chip_resets(rig.chip);
    assert_true(bno055_reset(rig.dev));
    assert_true(navletsim_chip_resets(rig.chip) > resets);
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_NDOF);
    assert_true(chip_offsets_are(block));

    /* Switched off, with the file gone: the reset still writes the block
     * the device recorded, as a reconnection would. */
    bno055_disable_auto_calibration(rig.dev);
    unlink(path);
    assert_true(bno055_reset(rig.dev));
    assert_true(chip_offsets_are(block));

    rmdir(dir);
}

int main(void) {
    const struct CMUnitTest tests[] = {
        CAPI_BUS_TESTS,
        cmocka_unit_test_teardown(reset_with_and_without_auto_calibration, capi_restore),
    };
    return cmocka_run_group_tests_name("C interface over UART", tests, capi_rig_setup_uart,
                                       capi_rig_teardown);
}

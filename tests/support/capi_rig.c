// SPDX-License-Identifier: MIT
/* The C tests' rig and helpers (see capi_rig.h). */
#define _POSIX_C_SOURCE 200809L

#include "capi_rig.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

// Builds the one device a C test program works on, and lets its cases break and mend the bus.
// Group set-up fills this global through open_rig, and the fault helper, the per-case restore and
// the tear-down all act on it, so set-up must run first. The chosen bus decides which break_reads
// is stored; at tear-down a null port stands for I2C.
capi_rig rig;

typedef enum { CAPI_BUS_I2C, CAPI_BUS_UART } capi_bus;

/* A device that is gone: open descriptors fail and so do new opens, so a
 * reconnection gives up at once instead of probing for a second. */
static void break_i2c_reads(bool broken) {
    assert_int_equal(navletsim_i2c_set_present(CAPI_DEFAULT_I2C, broken ? 0 : 1), 0);
}

static void break_uart_reads(bool broken) {
    if (broken) {
        capi_fail_all_reads();
    } else {
        // Clears every fault on the chip, including those a case injected itself.
        navletsim_chip_clear_faults(rig.chip);
    }
}

static int open_rig(capi_bus bus) {
    // Leaves port null on I2C, which the tear-down relies on.
    memset(&rig, 0, sizeof rig);
    rig.chip = navletsim_chip_create();
    if (rig.chip == NULL) {
        return -1;
    }
    if (bus == CAPI_BUS_I2C) {
        if (navletsim_i2c_register(CAPI_DEFAULT_I2C, rig.chip, 0x28) != 0) {
            return -1;
        }
        rig.break_reads = break_i2c_reads;
        rig.dev = bno055_create_i2c(0x28, NULL);
    } else {
        rig.port = navletsim_uart_create(rig.chip);
        if (rig.port == NULL) {
            return -1;
        }
        rig.break_reads = break_uart_reads;
        rig.dev = bno055_create_uart(navletsim_uart_slave_path(rig.port), 115200);
    }
    // Gives 0 only when the device exists and has begun; a null device is not begun.
    return rig.dev != NULL && bno055_begin(rig.dev, CAPI_MODE_NDOF) ? 0 : -1;
}

int capi_rig_setup_i2c(void** state) {
    (void)state;
    return open_rig(CAPI_BUS_I2C);
}

int capi_rig_setup_uart(void** state) {
    (void)state;
    return open_rig(CAPI_BUS_UART);
}

int capi_rig_teardown(void** state) {
    (void)state;
    // The device goes first, while its bus and chip still exist; the chip goes last.
    bno055_destroy(rig.dev);
    if (rig.port != NULL) {
        navletsim_uart_destroy(rig.port);
    } else {
        navletsim_i2c_unregister(CAPI_DEFAULT_I2C);
    }
    navletsim_chip_destroy(rig.chip);
    navletsim_gpio_enable(0);
    memset(&rig, 0, sizeof rig);
    return 0;
}

void capi_sleep_ms(unsigned ms) {
    struct timespec t = {(time_t)(ms / 1000u), (long)(ms % 1000u) * 1000000L};
    // An interrupted nanosleep stores the time left in t, so the loop sleeps only the remainder.
    while (nanosleep(&t, &t) != 0) {
    }
}

double capi_now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

void capi_fail_all_reads(void) {
    navletsim_fault f;
    navletsim_fault_init(&f);
    f.match = NAVLETSIM_MATCH_READS;
    // A window of ten minutes rather than a count, so retries cannot use the fault up.
    assert_int_equal(navletsim_chip_fail_for_ms(rig.chip, &f, 600000u), 0);
}

int capi_restore(void** state) {
    (void)state;
    // The bus must work again before the mode can be set through the device.
    rig.break_reads(false);
    navletsim_chip_clear_faults(rig.chip);
    navletsim_chip_clear_output_overrides(rig.chip);
    navletsim_chip_set_calibration_levels(rig.chip, 0, 0, 0, 0);
    if (navletsim_chip_mode(rig.chip) != CAPI_MODE_NDOF) {
        bno055_set_mode(rig.dev, CAPI_MODE_NDOF);
    }
    return navletsim_chip_mode(rig.chip) == CAPI_MODE_NDOF ? 0 : -1;
}

void capi_write_block_file(const char* path, uint8_t first, uint8_t* block) {
    uint8_t bytes[CAPI_OFFSETS_LEN];
    for (int i = 0; i < CAPI_OFFSETS_LEN; ++i) {
        // Wraps past 0xFF: first = 0xF0 gives 0x00 at i = 16.
        bytes[i] = (uint8_t)(first + i);
    }
    FILE* f = fopen(path, "wb");
    assert_non_null(f);
    assert_int_equal(fwrite(bytes, 1, sizeof bytes, f), sizeof bytes);
    fclose(f);
    if (block != NULL) {
        memcpy(block, bytes, sizeof bytes);
    }
}

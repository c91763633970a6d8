// SPDX-License-Identifier: MIT
/* The rig of the C interface tests: one device on a virtual chip per test
 * program, over the emulated i2c-dev device at the default path (the
 * program links the interposer, which owns that path) or a pseudo-terminal
 * speaking the UART protocol; and the helpers the C cases share. */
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
    navletsim_uart* port; /* the UART rig's terminal */
    void (*break_reads)(bool broken);
} capi_rig;

extern capi_rig rig;

enum { CAPI_MODE_CONFIG = 0, CAPI_MODE_IMU = 8, CAPI_MODE_NDOF = 12 };

/* The offset block: its first register and its length. */
enum { CAPI_OFFSETS = 0x55, CAPI_OFFSETS_LEN = 22 };

/* The I2C device's path: the default of bno055_create_i2c. */
#define CAPI_DEFAULT_I2C "/dev/i2c-1"

/* Group set-up, for cmocka: the chip, the bus and the device (created with a
 * null path on I2C, so that reaching the chip shows the default), begun in
 * NDOF; 0 on success. */
int capi_rig_setup_i2c(void** state);
int capi_rig_setup_uart(void** state);
/* Group tear-down: the device, the bus, the chip, and the GPIO tree off. */
int capi_rig_teardown(void** state);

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

#endif

// SPDX-License-Identifier: MIT
/* The virtual chip as a preloaded library: this program links only the
 * shared driver library. The fake I2C device file and the chip's control
 * functions come from libnavletsim_preload.so in LD_PRELOAD, found at run
 * time as a Python program finds them through ctypes. Under an emulator the
 * preload must reach the emulated program, not the emulator itself. */
#define _GNU_SOURCE /* RTLD_DEFAULT */

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "navlet.h"
#include "navletsim/navletsim.h"

/* Stores the address of `name` in the function pointer at `fn`. */
static int lookup(void* fn, size_t size, const char* name) {
    void* address = dlsym(RTLD_DEFAULT, name);
    if (address == NULL || size != sizeof address)
        return 0;
    memcpy(fn, &address, size);
    return 1;
}
#define LOOKUP(fn, name) lookup(&(fn), sizeof(fn), (name))

int main(void) {
    navletsim_chip* (*chip_create)(void);
    int (*i2c_register)(const char*, navletsim_chip*, uint8_t);
    int (*set_override)(navletsim_chip*, uint8_t, const uint8_t*, size_t);
    if (!LOOKUP(chip_create, "navletsim_chip_create") ||
        !LOOKUP(i2c_register, "navletsim_i2c_register") ||
        !LOOKUP(set_override, "navletsim_chip_set_output_override")) {
        fprintf(stderr, "the virtual chip's control functions are missing: is it preloaded?\n");
        return 1;
    }

    static const char path[] = "/dev/i2c-navlet-preloaded";
    navletsim_chip* chip = chip_create();
    if (chip == NULL || i2c_register(path, chip, 0x28) != 0) {
        fprintf(stderr, "cannot put a chip behind %s\n", path);
        return 1;
    }
    bno055_handle imu = bno055_create_i2c(0x28, path);
    if (imu == NULL || !bno055_begin(imu, 12 /* NDOF */)) {
        fprintf(stderr, "no chip found behind the preloaded %s\n", path);
        return 1;
    }
    /* A temperature below zero: the register's byte 0xF6 is -10 degrees. */
    const uint8_t cold = 0xF6;
    int8_t temperature = 0;
    if (set_override(chip, 0x34, &cold, 1) != 0 || !bno055_get_temperature(imu, &temperature) ||
        temperature != -10) {
        fprintf(stderr, "temperature %d, expected -10\n", temperature);
        return 1;
    }
    bno055_destroy(imu);
    printf("preloaded chip answered, temperature %d C\n", temperature);
    return 0;
}

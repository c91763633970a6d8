// SPDX-License-Identifier: MIT
/* A C program built against the installed packages with pkg-config: brings up
 * the chip over i2c-dev, here the virtual chip behind the preload library's
 * fake device file, and reads an orientation and a temperature. */
#include <navlet.h>
#include <navletsim/navletsim.h>
#include <stdio.h>

enum { ADDRESS = 0x28, MODE_NDOF = 12 };

int main(void) {
    static const char* const bus = "/dev/i2c-packaging-test";
    navletsim_chip* chip = navletsim_chip_create();
    if (chip == NULL || navletsim_i2c_register(bus, chip, ADDRESS) != 0) {
        fputs("consumer.c: virtual chip not available\n", stderr);
        return 1;
    }
    int status = 1;
    bno055_handle imu = bno055_create_i2c(ADDRESS, bus);
    bno055_quaternion q;
    int8_t celsius = 0;
    if (imu != NULL && bno055_begin(imu, MODE_NDOF) && bno055_get_quaternion(imu, &q) &&
        bno055_get_temperature(imu, &celsius)) {
        printf("C consumer: quaternion w=%.3f, %d degrees C\n", (double)q.w, celsius);
        status = 0;
    } else {
        fputs("consumer.c: the device did not come up on the virtual chip\n", stderr);
    }
    bno055_destroy(imu);
    navletsim_i2c_unregister(bus);
    navletsim_chip_destroy(chip);
    return status;
}

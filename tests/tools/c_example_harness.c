// SPDX-License-Identifier: MIT
/* Runs the C example (examples/c/read_orientation.c, compiled with its main
 * renamed) against the virtual chip on an emulated I2C device, as a user
 * would run it with the device's path. Prints the example's exit status last
 * so that the test can check it together with the output. */
#include <stdio.h>

#include "navletsim/navletsim.h"

int navlet_c_example_main(int argc, char** argv);

int main(void) {
    static const char path[] = "/dev/navlet-c-example-i2c";
    navletsim_chip* chip = navletsim_chip_create();
    if (chip == NULL || navletsim_i2c_register(path, chip, 0x28) != 0) {
        fprintf(stderr, "cannot set up the virtual chip\n");
        return 1;
    }
    char name[] = "read_orientation";
    char device[sizeof path];
    snprintf(device, sizeof device, "%s", path);
    char samples[] = "3";
    char* argv[] = {name, device, samples, NULL};
    const int status = navlet_c_example_main(3, argv);
    fflush(stdout);
    printf("example exit %d\n", status);
    navletsim_i2c_unregister(path);
    navletsim_chip_destroy(chip);
    return status;
}

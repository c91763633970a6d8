// SPDX-License-Identifier: MIT
#define _POSIX_C_SOURCE 200809L
/* A C program reading a replayed recording: the virtual chip made from the
 * recording through the C control interface, behind its pseudo-terminal,
 * read through the C interface. Prints N readings taken about 10 ms apart,
 * each the raw sensor triple (one burst), one JSON object a line. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "navlet.h"
#include "navletsim/navletsim.h"

static void vector(const char* name, const bno055_vector3* v, const char* end) {
    printf("\"%s\":[%.9g,%.9g,%.9g]%s", name, (double)v->x, (double)v->y, (double)v->z, end);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: replay_client_c RECORDING N\n");
        return 2;
    }
    char why[256];
    navletsim_chip* chip = navletsim_chip_create_replay(argv[1], 0, why, sizeof why);
    if (chip == NULL) {
        fprintf(stderr, "replay_client_c: %s\n", why);
        return 1;
    }
    navletsim_uart* uart = navletsim_uart_create(chip);
    bno055_handle imu = uart ? bno055_create_uart(navletsim_uart_slave_path(uart), 115200) : NULL;
    int rc = imu != NULL && bno055_begin(imu, 12) ? 0 : 1;
    const long n = strtol(argv[2], NULL, 10);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (long i = 0; rc == 0 && i < n; ++i) {
        bno055_raw_sensor_data r;
        if (!bno055_get_raw_sensor_data(imu, &r)) {
            rc = 1;
            break;
        }
        printf("{");
        vector("accel", &r.accel, ",");
        vector("mag", &r.mag, ",");
        vector("gyro", &r.gyro, "}\n");
        nanosleep(&pause, NULL);
    }
    bno055_destroy(imu);
    navletsim_uart_destroy(uart);
    navletsim_chip_destroy(chip);
    return rc;
}

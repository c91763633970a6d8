// SPDX-License-Identifier: MIT
/* read_orientation: print the orientation of a BNO055 on an I2C bus through
 * the C interface.
 *
 *   read_orientation [I2C_DEVICE [SAMPLES]]
 *
 * I2C_DEVICE defaults to /dev/i2c-1 (chip at address 0x28), SAMPLES to 10,
 * one every 100 ms. Exits with 1 when no chip can be brought up, 2 on bad
 * arguments. Against an installed navlet:
 *
 *   cc -std=c11 read_orientation.c $(pkg-config --cflags --libs navletlib)
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <navlet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { CHIP_ADDRESS = 0x28 };

static void print_usage(FILE* to, const char* argv0) {
    fprintf(to, "usage: %s [I2C_DEVICE [SAMPLES]]\n", argv0);
}

static int usage(const char* argv0) {
    print_usage(stderr, argv0);
    return 2;
}

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout, argv[0]);
        puts(
            "Prints the orientation of a BNO055 at address 0x28 on I2C_DEVICE (default\n"
            "/dev/i2c-1) SAMPLES times (default 10), one every 100 ms.");
        return 0;
    }
    /* Anything else that looks like an option is not a device path. */
    if (argc > 3 || (argc > 1 && argv[1][0] == '-')) {
        return usage(argv[0]);
    }
    const char* device = argc > 1 ? argv[1] : NULL; /* NULL: the default bus */
    const char* path = device != NULL ? device : "/dev/i2c-1";
    long samples = 10;
    if (argc > 2) {
        char* end = NULL;
        samples = strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || samples < 1) {
            return usage(argv[0]);
        }
    }

    /* The library logs the system's reason among its messages; this gives it
     * as the example's one line before any of them. */
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "read_orientation: cannot open %s: %s\n", path, strerror(errno));
        return 1;
    }
    close(fd);
    bno055_handle imu = bno055_create_i2c(CHIP_ADDRESS, device);
    if (imu == NULL) {
        fprintf(stderr, "read_orientation: cannot create the device\n");
        return 1;
    }
    /* Detects, resets and configures the chip: takes about 0.75 s. The reason
     * for a failure is in the library's messages on standard error. */
    if (!bno055_begin(imu, BNO055_MODE_NDOF)) {
        fprintf(stderr, "read_orientation: no BNO055 found at 0x%02X on %s\n", CHIP_ADDRESS, path);
        bno055_destroy(imu);
        return 1;
    }

    for (long i = 0; i < samples; ++i) {
        bno055_quaternion q;
        bno055_calibration_status cal;
        int8_t temperature;
        if (bno055_get_quaternion(imu, &q)) {
            const bno055_vector3 e = bno055_to_euler_degrees(&q);
            printf("roll %7.2f  pitch %7.2f  yaw %7.2f", e.x, e.y, e.z);
        } else {
            printf("(orientation not read)");
        }
        if (bno055_get_temperature(imu, &temperature)) {
            printf("  %4d C", temperature);
        }
        if (bno055_get_calibration_status(imu, &cal)) {
            printf("  calibration sys %u gyro %u accel %u mag %u", cal.sys, cal.gyro, cal.accel,
                   cal.mag);
        }
        putchar('\n');
        fflush(stdout);
        if (i + 1 < samples) {
            sleep_ms(100);
        }
    }

    bno055_diagnostics diag;
    if (bno055_get_diagnostics(imu, &diag) && (diag.read_failures || diag.write_failures)) {
        fprintf(stderr, "read_orientation: %u read and %u write failures, %u reconnections\n",
                diag.read_failures, diag.write_failures, diag.reconnect_attempts);
    }
    bno055_destroy(imu);
    return 0;
}

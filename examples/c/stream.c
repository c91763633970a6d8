// SPDX-License-Identifier: MIT
/* stream: read a BNO055 on an I2C bus in the background and print what the
 * reader hands over, with the library's messages logged through a callback.
 *
 *   stream [I2C_DEVICE [RATE_HZ [SECONDS]]]
 *
 * I2C_DEVICE defaults to /dev/i2c-1 (chip at address 0x28), RATE_HZ to 10,
 * SECONDS to 2. Exits with 1 when no chip can be brought up or the reader
 * cannot start, 2 on bad arguments. Against an installed navlet:
 *
 *   cc -std=c11 stream.c $(pkg-config --cflags --libs navletlib)
 */
#define _POSIX_C_SOURCE 200809L

#include <navlet.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* What the reader's callback shares with main: it runs on the reader's
 * thread, so the count is atomic and each line is printed in one call. */
typedef struct stream_state {
    atomic_int readings;
    int64_t first_ns;
} stream_state;

static void on_reading(const bno055_all_data* d, int64_t timestamp_ns, void* user_data) {
    stream_state* s = user_data;
    if (atomic_fetch_add(&s->readings, 1) == 0) {
        s->first_ns = timestamp_ns;
    }
    printf("%8.3f s  heading %6.1f  roll %6.1f  pitch %6.1f  accel z %6.2f m/s2  %3d C\n",
           (double)(timestamp_ns - s->first_ns) / 1e9, d->euler.z * 57.29578, d->euler.x * 57.29578,
           d->euler.y * 57.29578, d->accel.z, d->temp);
    fflush(stdout);
}

/* The library's messages, on whichever thread emits them. */
static void on_message(int level, const char* text, void* user_data) {
    static const char* const names[] = {"?", "info", "warning", "error"};
    fprintf((FILE*)user_data, "stream: navlet %s: %s\n",
            level >= BNO055_LOG_INFO && level <= BNO055_LOG_ERROR ? names[level] : names[0], text);
}

static int usage(const char* argv0) {
    fprintf(stderr, "usage: %s [I2C_DEVICE [RATE_HZ [SECONDS]]]\n", argv0);
    return 2;
}

static int number(const char* text, double* out) {
    char* end = NULL;
    *out = strtod(text, &end);
    return *text != '\0' && *end == '\0' && *out > 0.0;
}

int main(int argc, char** argv) {
    double rate_hz = 10.0;
    double seconds = 2.0;
    if (argc > 4 || (argc > 2 && !number(argv[2], &rate_hz)) ||
        (argc > 3 && !number(argv[3], &seconds))) {
        return usage(argv[0]);
    }
    const char* device = argc > 1 ? argv[1] : "/dev/i2c-1";

    bno055_handle imu = bno055_create_i2c(0x28, device);
    if (imu == NULL) {
        fprintf(stderr, "stream: cannot create the device\n");
        return 1;
    }
    bno055_set_log_callback(imu, on_message, stderr);
    if (!bno055_begin(imu, BNO055_MODE_NDOF)) {
        fprintf(stderr, "stream: no BNO055 found at 0x28 on %s\n", device);
        bno055_destroy(imu);
        return 1;
    }
    int mode = 0;
    if (bno055_read_mode(imu, &mode) == BNO055_OK) {
        printf("mode %d (NDOF is %d)\n", mode, BNO055_MODE_NDOF);
    }

    stream_state state = {0};
    const bno055_result started =
        bno055_start_async_reading_timed(imu, rate_hz, on_reading, &state);
    if (started != BNO055_OK) {
        fprintf(stderr, "stream: the reader did not start (result %d)\n", (int)started);
        bno055_destroy(imu);
        return 1;
    }
    struct timespec pause = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&pause, &pause) != 0) {
    }
    bno055_stop_async_reading(imu); /* returns once the reader's thread has ended */
    printf("%d readings\n", atomic_load(&state.readings));
    bno055_destroy(imu);
    return 0;
}

// SPDX-License-Identifier: MIT
/* The C interface over the fake i2c-dev device, with the interrupt reader on
 * the fake sysfs GPIO tree and on a fake GPIO character device. The chip is served at the default
 * path
 * "/dev/i2c-1", so the program's device is created with a null path: its
 * begin() reaching the chip shows the default. Nothing real is touched: the
 * interposer linked into this program owns that path. */
#define _POSIX_C_SOURCE 200809L

#include "capi_cases.h"

#include <math.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

/* Creating (on either bus, default paths included) and destroying touch no
 * device; begin() is what opens the bus, and it fails on a missing device. */
static void create_touches_nothing_and_begin_opens(void** state) {
    (void)state;
    const long traffic = navletsim_chip_log_size(rig.chip);
    bno055_handle i2c = bno055_create_i2c(0x28, NULL);
    bno055_handle uart = bno055_create_uart(NULL, 115200);
    assert_non_null(i2c);
    assert_non_null(uart);
    bno055_destroy(i2c);
    bno055_destroy(uart);
    assert_int_equal(navletsim_chip_log_size(rig.chip), traffic);

    bno055_handle missing = bno055_create_i2c(0x28, "/nonexistent/navlet/i2c-7");
    assert_non_null(missing);
    assert_false(bno055_begin(missing, CAPI_MODE_NDOF));
    bno055_destroy(missing);
}

/* A chip that restarted on its own answers zeros in Config: the first fusion
 * reading is refused, the restart counted and the configuration written back. */
static void a_restarted_chip_is_noticed_and_counted(void** state) {
    (void)state;
    bno055_set_mode(rig.dev, CAPI_MODE_NDOF);
    bno055_diagnostics before, after;
    assert_true(bno055_get_diagnostics(rig.dev, &before));
    navletsim_chip_restart(rig.chip);
    bno055_vector3 g = {1.0f, 2.0f, 3.0f};
    assert_false(bno055_get_gravity(rig.dev, &g));
    assert_true(g.x == 1.0f && g.y == 2.0f && g.z == 3.0f);
    assert_true(bno055_get_diagnostics(rig.dev, &after));
    assert_int_equal(after.unexpected_resets, before.unexpected_resets + 1);
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_NDOF);
    assert_true(bno055_get_gravity(rig.dev, &g));
}

/* --- Interrupt-driven reader --------------------------------------------------- */

enum { IRQ_PIN = 17, MAX_CALLS = 64 };

/* What one C callback saw, call by call. */
typedef struct irq_record {
    pthread_mutex_t lock;
    int calls;
    const bno055_raw_sensor_data* where[MAX_CALLS];
    bno055_raw_sensor_data what[MAX_CALLS];
    void* user[MAX_CALLS];
} irq_record;

static void on_reading(const bno055_raw_sensor_data* data, void* user_data) {
    irq_record* r = user_data;
    pthread_mutex_lock(&r->lock);
    if (r->calls < MAX_CALLS) {
        r->where[r->calls] = data;
        r->what[r->calls] = *data;
        r->user[r->calls] = user_data;
    }
    ++r->calls;
    pthread_mutex_unlock(&r->lock);
}

static int calls_of(irq_record* r) {
    pthread_mutex_lock(&r->lock);
    const int n = r->calls;
    pthread_mutex_unlock(&r->lock);
    return n;
}

/* Reading number k: every component a different multiple of k. */
static const double gyro_lsb = 3.14159265358979323846 / 2880.0;
static bno055_raw_sensor_data reading(int k) {
    const bno055_raw_sensor_data d = {
        {(float)k, (float)-k, (float)(2 * k)},
        {(float)k, (float)(2 * k), (float)-k},
        {(float)(1000 * k * gyro_lsb), (float)(-1000 * k * gyro_lsb), (float)(2000 * k * gyro_lsb)},
    };
    return d;
}

/* The reading number k a record holds, or 0 when it is not one of them. */
static int reading_number(const bno055_raw_sensor_data* d) {
    const int k = (int)lround(d->accel.x);
    if (k <= 0) {
        return 0;
    }
    const bno055_raw_sensor_data want = reading(k);
    const float* got = &d->accel.x;
    const float* exp = &want.accel.x;
    for (int i = 0; i < 9; ++i) {
        if (fabsf(got[i] - exp[i]) > 1e-3f) {
            return 0;
        }
    }
    return k;
}

static void put16(uint8_t* p, int value) {
    p[0] = (uint8_t)((unsigned)value & 0xFFu);
    p[1] = (uint8_t)(((unsigned)value >> 8) & 0xFFu);
}

/* Fix the chip's raw outputs to reading k and raise edges until the callback
 * of `r` has been handed that reading. */
static bool deliver(irq_record* r, int k) {
    const int raw[9] = {100 * k, -100 * k, 200 * k,   16 * k,  32 * k,
                        -16 * k, 1000 * k, -1000 * k, 2000 * k};
    uint8_t bytes[18];
    for (int i = 0; i < 9; ++i) {
        put16(bytes + 2 * i, raw[i]);
    }
    assert_int_equal(navletsim_chip_set_output_override(rig.chip, 0x08, bytes, sizeof bytes), 0);

    const int seen = calls_of(r);
    const double give_up = capi_now_ms() + 10000.0;
    while (capi_now_ms() < give_up) {
        /* Edges raised before the reader has opened the line's value file are
         * lost, so raise another one now and then. */
        navletsim_gpio_inject_edge(IRQ_PIN);
        const double next_edge = capi_now_ms() + 200.0;
        while (capi_now_ms() < next_edge) {
            pthread_mutex_lock(&r->lock);
            bool got = false;
            for (int i = seen; i < r->calls && i < MAX_CALLS; ++i) {
                got = got || reading_number(&r->what[i]) == k;
            }
            pthread_mutex_unlock(&r->lock);
            if (got) {
                return true;
            }
            capi_sleep_ms(2);
        }
    }
    return false;
}

/* Every call of `r` carried user_data `r`, a record of its own, and one whole
 * reading, the readings following each other from 1 to last. */
static void check_calls(irq_record* r, int first, int last) {
    pthread_mutex_lock(&r->lock);
    const int n = r->calls < MAX_CALLS ? r->calls : MAX_CALLS;
    int previous = first;
    for (int i = 0; i < n; ++i) {
        assert_ptr_equal(r->user[i], r);
        assert_non_null(r->where[i]);
        const int k = reading_number(&r->what[i]);
        if (k < previous || k > last) {
            fail_msg("call %d was handed reading %d after reading %d", i, k, previous);
        }
        previous = k;
    }
    assert_int_equal(previous, last);
    pthread_mutex_unlock(&r->lock);
}

static void interrupt_reader_calls_the_c_callback(void** state) {
    (void)state;
    static irq_record first = {.lock = PTHREAD_MUTEX_INITIALIZER};
    static irq_record second = {.lock = PTHREAD_MUTEX_INITIALIZER};
    assert_int_equal(navletsim_gpio_enable(1), 0);

    assert_true(bno055_start_interrupt_driven_reading(rig.dev, IRQ_PIN, on_reading, &first));
    assert_true(deliver(&first, 1));
    assert_true(deliver(&first, 2));

    /* A second start while the reader runs is refused and changes nothing. */
    assert_false(bno055_start_interrupt_driven_reading(rig.dev, IRQ_PIN, on_reading, &second));
    assert_true(deliver(&first, 3));
    assert_int_equal(calls_of(&second), 0);

    bno055_stop_interrupt_driven_reading(rig.dev);
    assert_int_equal(navletsim_gpio_exported(IRQ_PIN), 0);
    check_calls(&first, 1, 3);

    /* Stopped, the reader takes a new callback. */
    const int before = calls_of(&first);
    assert_true(bno055_start_interrupt_driven_reading(rig.dev, IRQ_PIN, on_reading, &second));
    assert_true(deliver(&second, 4));
    bno055_stop_interrupt_driven_reading(rig.dev);
    check_calls(&second, 4, 4);
    assert_int_equal(calls_of(&first), before);
    navletsim_gpio_enable(0);
}

typedef struct stamp_record {
    pthread_mutex_t lock;
    int calls;
    int64_t stamps[MAX_CALLS];
    void* user[MAX_CALLS];
} stamp_record;

static void on_timed_reading(const bno055_raw_sensor_data* data, int64_t timestamp_ns,
                             void* user_data) {
    (void)data;
    stamp_record* r = user_data;
    pthread_mutex_lock(&r->lock);
    if (r->calls < MAX_CALLS) {
        r->stamps[r->calls] = timestamp_ns;
        r->user[r->calls] = user_data;
        ++r->calls;
    }
    pthread_mutex_unlock(&r->lock);
}

static int64_t monotonic_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void ignore_irq(const bno055_raw_sensor_data* data, void* user_data) {
    (void)data;
    (void)user_data;
}

static int stamped_calls(stamp_record* r) {
    pthread_mutex_lock(&r->lock);
    const int n = r->calls;
    pthread_mutex_unlock(&r->lock);
    return n;
}

static void timed_interrupt_reader_stamps_each_edge(void** state) {
    (void)state;
    static stamp_record r = {.lock = PTHREAD_MUTEX_INITIALIZER};
    assert_int_equal(navletsim_gpio_enable(1), 0);
    assert_false(bno055_start_interrupt_driven_reading_timed(rig.dev, IRQ_PIN, NULL, &r));

    const int64_t before = monotonic_ns();
    assert_true(
        bno055_start_interrupt_driven_reading_timed(rig.dev, IRQ_PIN, on_timed_reading, &r));
    assert_false(bno055_start_interrupt_driven_reading(rig.dev, IRQ_PIN, ignore_irq, NULL));
    const double give_up = capi_now_ms() + 10000.0;
    while (stamped_calls(&r) < 3 && capi_now_ms() < give_up) {
        /* Edges before the value file is watched are lost: raise them until
         * three were seen, one at a time. */
        const int seen = stamped_calls(&r);
        navletsim_gpio_inject_edge(IRQ_PIN);
        const double next_edge = capi_now_ms() + 200.0;
        while (stamped_calls(&r) == seen && capi_now_ms() < next_edge) {
            capi_sleep_ms(2);
        }
    }
    bno055_stop_interrupt_driven_reading(rig.dev);
    const int64_t after = monotonic_ns();

    pthread_mutex_lock(&r.lock);
    assert_true(r.calls >= 3);
    int64_t previous = before;
    for (int i = 0; i < r.calls; ++i) {
        assert_ptr_equal(r.user[i], &r);
        assert_true(r.stamps[i] > previous);
        assert_true(r.stamps[i] <= after);
        previous = r.stamps[i];
    }
    pthread_mutex_unlock(&r.lock);
    navletsim_gpio_enable(0);
}

/* --- On a line of a GPIO character device ------------------------------------- */

static const char* const gpio_chip = "/dev/gpiochip0";

static bool line_held_by_navlet(unsigned offset) {
    char consumer[32] = "";
    const double give_up = capi_now_ms() + 5000.0;
    while (capi_now_ms() < give_up) {
        if (navletsim_gpiochip_line_consumer(gpio_chip, offset, consumer, sizeof consumer) == 1 &&
            strcmp(consumer, "navlet") == 0) {
            return true;
        }
        capi_sleep_ms(2);
    }
    return false;
}

static bool wait_stamped(stamp_record* r, int n) {
    const double give_up = capi_now_ms() + 5000.0;
    while (stamped_calls(r) < n && capi_now_ms() < give_up) {
        capi_sleep_ms(2);
    }
    return stamped_calls(r) >= n;
}

/* By chip label and offset, one stamped reading per edge and the line freed
 * at the stop; then by line name on the chip's data-ready signal. */
static void interrupt_reader_on_a_gpio_chip_line(void** state) {
    (void)state;
    static stamp_record edges = {.lock = PTHREAD_MUTEX_INITIALIZER};
    static stamp_record ready = {.lock = PTHREAD_MUTEX_INITIALIZER};
    assert_int_equal(navletsim_gpiochip_add(gpio_chip, "pinctrl-bcm2711", 54, "GPIO"), 0);
    assert_false(bno055_start_interrupt_driven_reading_line_timed(rig.dev, NULL, 17,
                                                                  on_timed_reading, &edges));
    assert_false(bno055_start_interrupt_driven_reading_named(rig.dev, "GPIO17", NULL, NULL));

    const int64_t before = monotonic_ns();
    assert_true(bno055_start_interrupt_driven_reading_line_timed(rig.dev, "pinctrl-bcm2711", 17,
                                                                 on_timed_reading, &edges));
    assert_true(line_held_by_navlet(17));
    for (int i = 1; i <= 3; ++i) {
        assert_int_equal(navletsim_gpiochip_inject_edge(gpio_chip, 17), 0);
        assert_true(wait_stamped(&edges, i));
    }
    bno055_stop_interrupt_driven_reading(rig.dev);
    char consumer[32];
    assert_int_equal(navletsim_gpiochip_line_consumer(gpio_chip, 17, consumer, sizeof consumer), 0);
    pthread_mutex_lock(&edges.lock);
    assert_int_equal(edges.calls, 3);
    int64_t previous = before;
    for (int i = 0; i < edges.calls; ++i) {
        assert_true(edges.stamps[i] > previous);
        previous = edges.stamps[i];
    }
    pthread_mutex_unlock(&edges.lock);

    navletsim_int_wire* wire = navletsim_int_wire_create(rig.chip, gpio_chip, 4);
    assert_non_null(wire);
    bno055_set_data_ready_interrupts(rig.dev, BNO055_DATA_READY_ACCEL);
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x10), BNO055_DATA_READY_ACCEL);
    assert_true(bno055_start_interrupt_driven_reading_named_timed(rig.dev, "GPIO4",
                                                                  on_timed_reading, &ready));
    assert_true(wait_stamped(&ready, 20));
    bno055_stop_interrupt_driven_reading(rig.dev);
    bno055_set_data_ready_interrupts(rig.dev, 0);
    navletsim_int_wire_destroy(wire);
    navletsim_gpiochip_remove(gpio_chip);
}

/* A line that cannot be had: the start returns true (the reader ends by
 * itself) and the reason is there as soon as it returns, whole or cut to the
 * buffer as snprintf cuts. */
static void interrupt_line_error_says_why_at_once(void** state) {
    (void)state;
    assert_int_equal(navletsim_gpiochip_add(gpio_chip, "pinctrl-bcm2711", 54, "GPIO"), 0);
    static irq_record readings = {.lock = PTHREAD_MUTEX_INITIALIZER};
    char why[160] = "untouched";
    assert_true(
        bno055_start_interrupt_driven_reading_line(rig.dev, gpio_chip, 99, on_reading, &readings));
    const size_t length = bno055_interrupt_line_error(rig.dev, why, sizeof why);
    assert_string_equal(why, "GPIO line 99 of /dev/gpiochip0 not found: the chip has 54 lines");
    assert_int_equal(length, strlen(why));
    char cut[6] = "";
    assert_int_equal(bno055_interrupt_line_error(rig.dev, cut, sizeof cut), length);
    assert_string_equal(cut, "GPIO ");
    assert_int_equal(bno055_interrupt_line_error(rig.dev, NULL, 0), length);
    bno055_stop_interrupt_driven_reading(rig.dev);

    assert_true(
        bno055_start_interrupt_driven_reading_line(rig.dev, gpio_chip, 17, on_reading, &readings));
    assert_int_equal(bno055_interrupt_line_error(rig.dev, why, sizeof why), 0);
    assert_string_equal(why, "");
    bno055_stop_interrupt_driven_reading(rig.dev);
    assert_int_equal(bno055_interrupt_line_error(NULL, why, sizeof why), 0);
    navletsim_gpiochip_remove(gpio_chip);
}

int main(void) {
    const struct CMUnitTest tests[] = {
        CAPI_BUS_TESTS,
        cmocka_unit_test(capi_to_euler_degrees),
        cmocka_unit_test(create_touches_nothing_and_begin_opens),
        cmocka_unit_test_teardown(a_restarted_chip_is_noticed_and_counted, capi_restore),
        cmocka_unit_test_teardown(interrupt_reader_calls_the_c_callback, capi_restore),
        cmocka_unit_test_teardown(timed_interrupt_reader_stamps_each_edge, capi_restore),
        cmocka_unit_test_teardown(interrupt_reader_on_a_gpio_chip_line, capi_restore),
        cmocka_unit_test_teardown(interrupt_line_error_says_why_at_once, capi_restore),
    };
    return cmocka_run_group_tests_name("C interface over I2C", tests, capi_rig_setup_i2c,
                                       capi_rig_teardown);
}

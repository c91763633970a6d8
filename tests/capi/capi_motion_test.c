// SPDX-License-Identifier: MIT
/* The motion events through the C interface over the fake i2c-dev device:
 * settings written, read back and restored, refusals, and the event reader
 * on the fake sysfs GPIO tree handing the C callback its event. */
#define _POSIX_C_SOURCE 200809L

#include "capi_rig.h"

#include <pthread.h>
#include <string.h>

// Checks motion-event settings, refusals and event delivery through the C calls on the shared rig
// device. The settings case writes values and compares them both through the getters and in the
// chip's own registers, before and after two chip restarts. The refusal case counts bus traffic
// around calls that must fail. The reader case feeds interrupts and pin edges until on_event fills
// a mutex-guarded record, then checks that record after stopping the reader. The cases share one
// chip, so those that enable the event switch it off again.
enum { EVENT_PIN = 17, ANY_MOTION_BIT = 6 };

// Checks two places at once: the getters show what the device reports, while the peeks show that
// the chip itself holds the values. Agreement from the getters alone would not prove that a
// restarted chip was written again.
static void expect_settings_held(const bno055_any_motion_config* any,
                                 const bno055_gyro_high_rate_config* rate) {
    bno055_any_motion_config got_any;
    bno055_gyro_high_rate_config got_rate;
    assert_true(bno055_get_any_motion(rig.dev, &got_any));
    assert_true(bno055_get_gyro_high_rate(rig.dev, &got_rate));
    // Exact comparison works because the value lies on the register's grid: 20 steps of 7.8125 mg
    // are exactly 156.25 mg, with no rounding on the way back.
    assert_true(got_any.threshold_mg == any->threshold_mg);
    assert_int_equal(got_any.duration_samples, any->duration_samples);
    assert_true(got_any.axes.x == any->axes.x && got_any.axes.y == any->axes.y &&
                got_any.axes.z == any->axes.z);
    // Only z is compared, since z is the one axis enabled in the configuration used here; the x
    // and y thresholds are not checked.
    assert_true(got_rate.z.threshold_dps == rate->z.threshold_dps);
    assert_true(got_rate.z.duration_ms == rate->z.duration_ms);
    assert_true(got_rate.axes.z && !got_rate.axes.x && !got_rate.axes.y);
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x11), 20); /* 156.25 mg at 4 g */
    // Mask 0x40 is bit 6, the same position that ANY_MOTION_BIT raises in the event reader case.
    assert_int_equal(navletsim_chip_peek(rig.chip, 1, 0x10) & 0x40, 0x40);
    assert_true(bno055_is_motion_event_enabled(rig.dev, BNO055_MOTION_ACCEL_ANY_MOTION));
    assert_false(bno055_is_motion_event_enabled(rig.dev, BNO055_MOTION_ACCEL_HIGH_G));
}

/* In NDOF (the fusion's +-4 g and 2000 dps): as set, after the chip restarted
 * and the device reconnected, after begin. */
static void settings_round_trip(void** state) {
    (void)state;
    const bno055_any_motion_config any = {156.25, 3, {true, true, false}};
    const bno055_gyro_high_rate_config rate = {
        {62.5, 2.5}, {62.5, 2.5}, {250, 50}, {false, false, true}};
    assert_int_equal(bno055_set_any_motion(rig.dev, &any), BNO055_OK);
    assert_int_equal(bno055_set_gyro_high_rate(rig.dev, &rate), BNO055_OK);
    assert_int_equal(bno055_enable_motion_event(rig.dev, BNO055_MOTION_ACCEL_ANY_MOTION, true),
                     BNO055_OK);
    expect_settings_held(&any, &rate);

    navletsim_chip_restart(rig.chip);
    bno055_vector3 g;
    // The failing read is what makes the device notice the restart, so it has to come before the
    // settings are checked again.
    assert_false(bno055_get_gravity(rig.dev, &g)); /* noticed: reconnects */
    expect_settings_held(&any, &rate);

    // The second restart is followed directly by begin, so this time begin has to bring the
    // settings back rather than a failed read.
    navletsim_chip_restart(rig.chip);
    assert_true(bno055_begin(rig.dev, CAPI_MODE_NDOF));
    expect_settings_held(&any, &rate);
    assert_int_equal(bno055_enable_motion_event(rig.dev, BNO055_MOTION_ACCEL_ANY_MOTION, false),
                     BNO055_OK);
}

static void refusals_write_nothing(void** state) {
    (void)state;
    // At 7.8125 mg a step, 2000 mg would need 256 steps, one more than a one-byte register can
    // hold (255 steps are 1992.1875 mg).
    const bno055_any_motion_config too_high = {2000, 1, {true, true, true}};
    const bno055_no_motion_config odd_time = {BNO055_NO_MOTION, 40, 17, {true, true, true}};
    // Taken before the first refused call; the equal count at the end shows that none of these
    // calls reached the bus, not even to read.
    const long traffic = navletsim_chip_log_size(rig.chip);
    assert_int_equal(bno055_set_any_motion(rig.dev, &too_high), BNO055_ERROR_OUT_OF_RANGE);
    assert_int_equal(bno055_set_no_motion(rig.dev, &odd_time), BNO055_ERROR_OUT_OF_RANGE);
    assert_int_equal(bno055_enable_motion_event(rig.dev, 4, true), BNO055_ERROR_OUT_OF_RANGE);
    // 258 is 256 + 2, so narrowing it to one byte before the range check would turn it into 2 and
    // hide the error.
    assert_int_equal(bno055_enable_motion_event(rig.dev, 258, true), BNO055_ERROR_OUT_OF_RANGE);
    // This configuration is out of range as well, so the expected result also fixes that a null
    // handle is reported first.
    assert_int_equal(bno055_set_any_motion(NULL, &too_high), BNO055_ERROR_NULL_ARGUMENT);
    assert_int_equal(bno055_set_high_g(rig.dev, NULL), BNO055_ERROR_NULL_ARGUMENT);
    bno055_high_g_config out;
    assert_false(bno055_get_high_g(rig.dev, NULL));
    assert_false(bno055_get_high_g(NULL, &out));
    assert_int_equal(navletsim_chip_log_size(rig.chip), traffic);
}

// Passed from the callback to the polling test. All fields but the lock are read and written with
// the lock held, so a count above zero implies that the other fields are filled in too.
typedef struct event_record {
    pthread_mutex_t lock;
    int calls;
    int event;
    int64_t stamp;
    void* user;
} event_record;

// Keeps the latest event and counts all of them. The user pointer is stored so the test can check
// that it came back unchanged.
static void on_event(int event, int64_t timestamp_ns, void* user_data) {
    event_record* r = user_data;
    pthread_mutex_lock(&r->lock);
    ++r->calls;
    r->event = event;
    r->stamp = timestamp_ns;
    r->user = user_data;
    pthread_mutex_unlock(&r->lock);
}

static int calls_of(event_record* r) {
    pthread_mutex_lock(&r->lock);
    const int n = r->calls;
    pthread_mutex_unlock(&r->lock);
    return n;
}

static void event_reader_calls_the_c_callback(void** state) {
    (void)state;
    // Static storage keeps the record valid even if a failed assertion jumps out of this function
    // while the reader is still running.
    static event_record rec = {.lock = PTHREAD_MUTEX_INITIALIZER};
    assert_int_equal(navletsim_gpio_enable(1), 0);
    assert_int_equal(bno055_enable_motion_event(rig.dev, BNO055_MOTION_ACCEL_ANY_MOTION, true),
                     BNO055_OK);
    // A missing callback is refused and must leave no reader behind, because the next start has to
    // succeed; the third start is refused since one is already running.
    assert_false(bno055_start_motion_event_reading(rig.dev, EVENT_PIN, NULL, &rec));
    assert_true(bno055_start_motion_event_reading(rig.dev, EVENT_PIN, on_event, &rec));
    assert_false(bno055_start_motion_event_reading(rig.dev, EVENT_PIN, on_event, &rec));

    /* The reader clears what is pending when it starts, and edges before it
     * opened the line's value file are lost: raise the event and an edge
     * until the callback has it. */
    const double give_up = capi_now_ms() + 10000.0;
    // With a 50 ms pause per round, this gives up after at most about 200 rounds instead of
    // hanging.
    while (calls_of(&rec) == 0 && capi_now_ms() < give_up) {
        // The interrupt is raised before the edge, so that a reader woken by the edge finds the
        // event already pending.
        navletsim_chip_raise_interrupt(rig.chip, ANY_MOTION_BIT);
        navletsim_gpio_inject_edge(EVENT_PIN);
        capi_sleep_ms(50);
    }
    bno055_stop_motion_event_reading(rig.dev);
    assert_int_equal(navletsim_gpio_exported(EVENT_PIN), 0);
    pthread_mutex_lock(&rec.lock);
    // More than one call is allowed, because the loop may raise the event again before it sees the
    // first.
    assert_true(rec.calls >= 1);
    assert_int_equal(rec.event, BNO055_MOTION_ACCEL_ANY_MOTION);
    assert_true(rec.stamp > 0);
    assert_ptr_equal(rec.user, &rec);
    pthread_mutex_unlock(&rec.lock);
    assert_int_equal(navletsim_chip_int_pin(rig.chip), 0);
    assert_int_equal(bno055_enable_motion_event(rig.dev, BNO055_MOTION_ACCEL_ANY_MOTION, false),
                     BNO055_OK);
    navletsim_gpio_enable(0);
}

int main(void) {
    const struct CMUnitTest tests[] = {
        cmocka_unit_test_teardown(settings_round_trip, capi_restore),
        cmocka_unit_test_teardown(refusals_write_nothing, capi_restore),
        cmocka_unit_test_teardown(event_reader_calls_the_c_callback, capi_restore),
    };
    return cmocka_run_group_tests_name("Motion events through the C interface", tests,
                                       capi_rig_setup_i2c, capi_rig_teardown);
}

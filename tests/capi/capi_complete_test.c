// SPDX-License-Identifier: MIT
/* The C interface's calls beside the original ones, over the fake i2c-dev
 * device: the polling readers with a C callback and its user data, the log
 * callback, the axis placement and signs, the offsets, and bno055_read_mode,
 * with their failures (NULL handle, NULL output, a refused value) in one
 * table. */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <stdatomic.h>
#include <string.h>

#include "capi_rig.h"

// These are register addresses on the chip's page 0, used only to peek at what the placement calls
// wrote.
enum { AXIS_MAP_CONFIG = 0x41, AXIS_MAP_SIGN = 0x42 };
// M_PI is not part of ISO C, and a build that asks only for POSIX need not have it, so the value
// has a name of its own.
#define M_PI_VALUE 3.14159265358979323846

/* --- Failures -------------------------------------------------------------- */

static void ignore_all(const bno055_all_data* d, void* u) {
    (void)d;
    (void)u;
}
// The ignoring callbacks are valid ones, so in a failure case the callback is never a second
// reason for the refusal.
static void ignore_all_timed(const bno055_all_data* d, int64_t ns, void* u) {
    (void)d;
    (void)ns;
    (void)u;
}
static void ignore_raw(const bno055_raw_sensor_data* d, void* u) {
    (void)d;
    (void)u;
}
static void ignore_raw_timed(const bno055_raw_sensor_data* d, int64_t ns, void* u) {
    (void)d;
    (void)ns;
    (void)u;
}
static void ignore_log(int level, const char* text, void* u) {
    (void)level;
    (void)text;
    (void)u;
}

/* One call with the handle given (the rig's or NULL) and `bad` picking the
 * argument that is wrong: 0 none, 1 a NULL output or callback, 2 a value. */
typedef bno055_result (*call_fn)(bno055_handle handle, int bad);

// With `bad` 0 every other argument is valid, so a refusal can only come from the handle. The four
// start wrappers each use a different bad rate, and zero is the plain one.
static bno055_result start_all(bno055_handle h, int bad) {
    return bno055_start_async_reading(h, bad == 2 ? 0.0 : 50.0, bad == 1 ? NULL : ignore_all, NULL);
}
// NaN compares false with everything, so a range check written only as `rate <= 0` would let it
// through.
static bno055_result start_all_timed(bno055_handle h, int bad) {
    return bno055_start_async_reading_timed(h, bad == 2 ? (double)NAN : 50.0,
                                            bad == 1 ? NULL : ignore_all_timed, NULL);
}
// Infinity passes a check for a positive rate, yet its period comes out as zero.
static bno055_result start_raw(bno055_handle h, int bad) {
    return bno055_start_raw_async_reading(h, bad == 2 ? (double)INFINITY : 50.0,
                                          bad == 1 ? NULL : ignore_raw, NULL);
}
// 1e-300 is positive and finite, but its period of 1e300 seconds fits no integer count of time.
static bno055_result start_raw_timed(bno055_handle h, int bad) {
    return bno055_start_raw_async_reading_timed(h, bad == 2 ? 1e-300 : 50.0,
                                                bad == 1 ? NULL : ignore_raw_timed, NULL);
}
// `bad` has no use here: a NULL callback is a valid request that sends the messages back to
// standard error, so the table row has neither flag set.
static bno055_result set_log(bno055_handle h, int bad) {
    (void)bad;
    return bno055_set_log_callback(h, ignore_log, NULL);
}
// The code is three two-bit fields. 0x24 is 10 01 00, three different axes, while 0x25 is 10 01 01
// and names one axis twice.
static bno055_result set_remap(bno055_handle h, int bad) {
    return bno055_set_axis_remap(h, bad == 2 ? 0x25 /* y and z both the chip's y */ : 0x24);
}
// The low byte of 0x121 is 0x21, the valid permutation 10 00 01. Only bit 8 is wrong, so a value
// cut to a byte before the check would be accepted.
static bno055_result set_remap_wide(bno055_handle h, int bad) {
    return bno055_set_axis_remap(h, bad == 2 ? 0x121 : 0x21);
}
// The signs take three bits, 0 to 7, so 8 is the first value past them.
static bno055_result set_sign(bno055_handle h, int bad) {
    return bno055_set_axis_sign(h, bad == 2 ? 8 : BNO055_AXIS_SIGN_P1);
}
// The low three bits of -1 are all set, so masking before the check would turn it into the valid
// value 7.
static bno055_result set_sign_negative(bno055_handle h, int bad) {
    return bno055_set_axis_sign(h, bad == 2 ? -1 : BNO055_AXIS_SIGN_P1);
}
static bno055_result get_offsets(bno055_handle h, int bad) {
    bno055_offsets out;
    return bno055_get_sensor_offsets(h, bad == 1 ? NULL : &out);
}
// An all-zero record is an acceptable argument, which leaves the NULL pointer as the only fault
// when `bad` is 1.
static bno055_result set_offsets(bno055_handle h, int bad) {
    const bno055_offsets zero = {0};
    return bno055_set_sensor_offsets(h, bad == 1 ? NULL : &zero);
}
static bno055_result get_block(bno055_handle h, int bad) {
    uint8_t out[BNO055_OFFSET_BLOCK_SIZE];
    return bno055_get_sensor_offset_block(h, bad == 1 ? NULL : out);
}
static bno055_result set_block(bno055_handle h, int bad) {
    const uint8_t zero[BNO055_OFFSET_BLOCK_SIZE] = {0};
    return bno055_set_sensor_offset_block(h, bad == 1 ? NULL : zero);
}
// `mode` stays uninitialised because only the result code is looked at; the value is checked in
// read_mode_tells_config_from_failure.
static bno055_result read_mode(bno055_handle h, int bad) {
    int mode;
    return bno055_read_mode(h, bad == 1 ? NULL : &mode);
}

// The flags must match what each wrapper does with `bad`. A wrapper that ignores a value makes an
// ordinary call instead: set_sign with `bad` 1 would really write to the chip and fail the row.
static const struct {
    const char* name;
    call_fn call;
    bool has_null_argument; /* an output, record or callback that may be NULL */
    bool has_value;         /* a value that can be refused */
} calls[] = {
    {"start_async_reading", start_all, true, true},
    {"start_async_reading_timed", start_all_timed, true, true},
    {"start_raw_async_reading", start_raw, true, true},
    {"start_raw_async_reading_timed", start_raw_timed, true, true},
    {"set_log_callback", set_log, false, false},
    {"set_axis_remap (a repeated axis)", set_remap, false, true},
    {"set_axis_remap (bits beyond the register)", set_remap_wide, false, true},
    {"set_axis_sign (8)", set_sign, false, true},
    {"set_axis_sign (-1)", set_sign_negative, false, true},
    {"get_sensor_offsets", get_offsets, true, false},
    {"set_sensor_offsets", set_offsets, true, false},
    {"get_sensor_offset_block", get_block, true, false},
    {"set_sensor_offset_block", set_block, true, false},
    {"read_mode", read_mode, true, false},
};

// All rows share the same source lines, so the message carries the row's name and the kind of
// fault. The call under test runs while the arguments are evaluated, so the log size read in here
// already includes its traffic.
static void expect_result(const char* name, const char* bad, bno055_result got, bno055_result want,
                          long traffic_before) {
    if (got != want) {
        fail_msg("%s with %s: result %d, want %d", name, bad, (int)got, (int)want);
    }
    if (navletsim_chip_log_size(rig.chip) != traffic_before) {
        fail_msg("%s with %s reached the chip", name, bad);
    }
}

static void failures_are_refused_without_traffic(void** state) {
    (void)state;
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        // One baseline serves up to three calls of the row, since none of them may add to the log.
        long traffic = navletsim_chip_log_size(rig.chip);
        expect_result(calls[i].name, "a NULL handle", calls[i].call(NULL, 0),
                      BNO055_ERROR_NULL_ARGUMENT, traffic);
        // From here on the handle is the rig's real one, so the refusal must come from the
        // argument itself.
        if (calls[i].has_null_argument) {
            expect_result(calls[i].name, "a NULL argument", calls[i].call(rig.dev, 1),
                          BNO055_ERROR_NULL_ARGUMENT, traffic);
        }
        if (calls[i].has_value) {
            expect_result(calls[i].name, "a refused value", calls[i].call(rig.dev, 2),
                          BNO055_ERROR_OUT_OF_RANGE, traffic);
        }
    }
    /* The stops take a NULL handle too. */
    bno055_stop_async_reading(NULL);
    // The stops give no result to check; coming back from both calls is the test.
    bno055_stop_raw_async_reading(NULL);
}

/* --- Polling readers ----------------------------------------------------------- */

typedef struct counter {
    // The fields are atomic because a reader's thread writes them while the test's thread polls
    // them.
    atomic_int calls;
    atomic_int last_temp;
    atomic_llong last_ns;
    atomic_int stamps_backwards;
} counter;

// The temperature is stored before the count goes up, so a test that has seen five calls also sees
// a temperature at least as new as the fifth.
static void count_all(const bno055_all_data* d, void* user_data) {
    counter* c = user_data;
    atomic_store(&c->last_temp, d->temp);
    atomic_fetch_add(&c->calls, 1);
}
static void count_all_timed(const bno055_all_data* d, int64_t ns, void* user_data) {
    counter* c = user_data;
    (void)d;
    // The exchange stores the new stamp and returns the one before it. Equal stamps count as a
    // fault too: 100, 200, 200 gives one. The first is compared with the initial 0, so it must be
    // positive.
    if (ns <= atomic_exchange(&c->last_ns, ns)) {
        atomic_fetch_add(&c->stamps_backwards, 1);
    }
    atomic_fetch_add(&c->calls, 1);
}
// Only plausible readings are counted, so wait_for_calls on this counter checks the values as
// well: zeros or a wrong scale never raise the count and the wait runs out.
static void count_raw(const bno055_raw_sensor_data* d, void* user_data) {
    counter* c = user_data;
    /* Lying still in NDOF: gravity on the accelerometer's z axis. */
    if (d->accel.z > 9.0f && d->accel.z < 10.5f) {
        atomic_fetch_add(&c->calls, 1);
    }
}
static void count_raw_timed(const bno055_raw_sensor_data* d, int64_t ns, void* user_data) {
    counter* c = user_data;
    (void)d;
    if (ns <= atomic_exchange(&c->last_ns, ns)) {
        atomic_fetch_add(&c->stamps_backwards, 1);
    }
    atomic_fetch_add(&c->calls, 1);
}

// Five calls at 200 Hz take about 25 ms; the 20 second limit only keeps a dead reader from hanging
// the program. The count may pass `n` before it is seen, so callers can rely on "at least", not on
// an exact number.
static void wait_for_calls(counter* c, int n) {
    const double deadline = capi_now_ms() + 20000.0;
    while (atomic_load(&c->calls) < n && capi_now_ms() < deadline) {
        capi_sleep_ms(2);
    }
    assert_true(atomic_load(&c->calls) >= n);
}

/* Each reader hands its readings to the C callback with the user data given;
 * a second start is refused while it runs and keeps the first callback;
 * after the stop, no call comes any more. */
static void readers_deliver_with_user_data(void** state) {
    (void)state;
    navletsim_chip_set_scenario(rig.chip, NAVLETSIM_STILL, 0.0);
    // 0xF6 is 246 unsigned and 246 - 256 = -10 signed, so a reading that loses the sign shows as
    // 246.
    const uint8_t cold = 0xF6; /* -10 degrees */
    assert_int_equal(navletsim_chip_set_output_override(rig.chip, 0x34, &cold, 1), 0);

    // The readers hold pointers to these locals, so each reader has to be stopped before the
    // function returns. `other` goes only to the starts that must be refused and has to stay at
    // zero.
    counter all = {0}, all_timed = {0}, raw = {0}, raw_timed = {0}, other = {0};
    assert_int_equal(bno055_start_async_reading(rig.dev, 200.0, count_all, &all), BNO055_OK);
    assert_int_equal(bno055_start_async_reading(rig.dev, 200.0, count_all, &other),
                     BNO055_ERROR_BUSY);
    // The all-data reader is still running here: the two kinds run side by side, and BUSY applies
    // within one kind.
    assert_int_equal(bno055_start_raw_async_reading(rig.dev, 200.0, count_raw, &raw), BNO055_OK);
    // The timed and untimed raw starts share one reader, so the timed one is refused as well.
    assert_int_equal(bno055_start_raw_async_reading_timed(rig.dev, 200.0, count_raw_timed, &other),
                     BNO055_ERROR_BUSY);
    wait_for_calls(&all, 5);
    wait_for_calls(&raw, 5);
    assert_int_equal(atomic_load(&all.last_temp), -10);
    bno055_stop_async_reading(rig.dev);
    bno055_stop_raw_async_reading(rig.dev);
    // The counts are taken after the stops and compared again at the end of the test.
    const int all_calls = atomic_load(&all.calls);
    const int raw_calls = atomic_load(&raw.calls);

    // Starting again on the same handle shows that a stop frees the reader, this time for the
    // timed callback.
    assert_int_equal(bno055_start_async_reading_timed(rig.dev, 200.0, count_all_timed, &all_timed),
                     BNO055_OK);
    assert_int_equal(
        bno055_start_raw_async_reading_timed(rig.dev, 200.0, count_raw_timed, &raw_timed),
        BNO055_OK);
    wait_for_calls(&all_timed, 5);
    wait_for_calls(&raw_timed, 5);
    bno055_stop_async_reading(rig.dev);
    bno055_stop_raw_async_reading(rig.dev);
    assert_int_equal(atomic_load(&all_timed.stamps_backwards), 0);
    assert_int_equal(atomic_load(&raw_timed.stamps_backwards), 0);

    // At least five readings of each new reader have passed since the first stops, time enough for
    // a stray call to the old callbacks to show.
    assert_int_equal(atomic_load(&all.calls), all_calls);
    assert_int_equal(atomic_load(&raw.calls), raw_calls);
    assert_int_equal(atomic_load(&other.calls), 0);
}

/* --- Log callback ---------------------------------------------------------------- */

typedef struct log_record {
    atomic_int infos;
    atomic_int starts; /* the all-data reader's start message */
} log_record;

// The text is compared whole, so a message with the prefix used on standard error would not count
// as a start.
static void record_log(int level, const char* text, void* user_data) {
    log_record* r = user_data;
    if (level == BNO055_LOG_INFO) {
        atomic_fetch_add(&r->infos, 1);
    }
    if (strcmp(text, "Starting background async reading thread...") == 0) {
        atomic_fetch_add(&r->starts, 1);
    }
}

/* The messages reach the callback with their level, bare text and the user
 * data; a NULL callback sends them back to standard error. */
static void log_callback_receives_messages(void** state) {
    (void)state;
    log_record r = {0};
    assert_int_equal(bno055_set_log_callback(rig.dev, record_log, &r), BNO055_OK);
    assert_int_equal(bno055_start_async_reading(rig.dev, 100.0, ignore_all, NULL), BNO055_OK);
    bno055_stop_async_reading(rig.dev);
    assert_int_equal(atomic_load(&r.starts), 1);
    // This is a lower bound so that further informational messages do not break the test.
    assert_true(atomic_load(&r.infos) >= 2); /* started, stopped */

    // Dropping the callback also matters for lifetime: the device would otherwise keep a pointer
    // to `r`, which ends with this function.
    assert_int_equal(bno055_set_log_callback(rig.dev, NULL, NULL), BNO055_OK);
    assert_int_equal(bno055_start_async_reading(rig.dev, 100.0, ignore_all, NULL), BNO055_OK);
    bno055_stop_async_reading(rig.dev);
    // The second start sends the same message, so a count still at 1 shows that the record is no
    // longer reached.
    assert_int_equal(atomic_load(&r.starts), 1);
}

/* --- Placement, offsets, mode ---------------------------------------------------- */

/* The placement's two values reach the chip's registers, and a permutation
 * beyond the named placements is taken too. */
static void placement_and_signs_reach_the_chip(void** state) {
    (void)state;
    assert_int_equal(bno055_set_axis_remap(rig.dev, BNO055_AXIS_REMAP_P2), BNO055_OK);
    assert_int_equal(bno055_set_axis_sign(rig.dev, BNO055_AXIS_SIGN_P2), BNO055_OK);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, AXIS_MAP_CONFIG), 0x24);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, AXIS_MAP_SIGN), 0x06);
    // 0x06 is 00 01 10: the lowest field takes axis 2, the middle one keeps 1 and the highest
    // takes 0.
    assert_int_equal(bno055_set_axis_remap(rig.dev, 0x06 /* x<->z */), BNO055_OK);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, AXIS_MAP_CONFIG), 0x06);
    // Whatever mode the writes needed, the chip must be back in NDOF afterwards.
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_NDOF);

    // The device is shared by all the cases, and later ones read gravity by axis, so the placement
    // goes back to P1.
    assert_int_equal(bno055_set_axis_remap(rig.dev, BNO055_AXIS_REMAP_P1), BNO055_OK);
    assert_int_equal(bno055_set_axis_sign(rig.dev, BNO055_AXIS_SIGN_P1), BNO055_OK);
}

/* The offsets go into the chip's block field by field, low byte first, and
 * come back the same, as a record and as a raw block; a failed read leaves
 * the output as it was. */
static void offsets_round_trip(void** state) {
    (void)state;
    // The values all differ and mix signs and sizes, so swapped fields, swapped bytes or a lost
    // sign cannot cancel out.
    const bno055_offsets set = {-1, 2, -300, 400, -5, 6, -7, 8, 9, 1000, -1000};
    assert_int_equal(bno055_set_sensor_offsets(rig.dev, &set), BNO055_OK);
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, CAPI_OFFSETS), 0xFF);
    // Values take two bytes each, so the third starts at offset 4: -300 is 0xFED4, stored as 0xD4
    // and then 0xFE.
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, CAPI_OFFSETS + 4), 0xD4); /* -300 */
    assert_int_equal(navletsim_chip_peek(rig.chip, 0, CAPI_OFFSETS + 5), 0xFE);

    bno055_offsets got;
    // The 0x55 fill makes a field that the call leaves unwritten differ from `set`.
    memset(&got, 0x55, sizeof got);
    assert_int_equal(bno055_get_sensor_offsets(rig.dev, &got), BNO055_OK);
    assert_memory_equal(&got, &set, sizeof set);

    uint8_t block[BNO055_OFFSET_BLOCK_SIZE];
    for (int i = 0; i < BNO055_OFFSET_BLOCK_SIZE; ++i) {
        // The bytes run 0x10, 0x11, 0x12 and so on, so a block shifted by even one byte is
        // noticed.
        block[i] = (uint8_t)(0x10 + i);
    }
    assert_int_equal(bno055_set_sensor_offset_block(rig.dev, block), BNO055_OK);
    uint8_t back[BNO055_OFFSET_BLOCK_SIZE] = {0};
    assert_int_equal(bno055_get_sensor_offset_block(rig.dev, back), BNO055_OK);
    assert_memory_equal(back, block, sizeof block);
    assert_int_equal(navletsim_chip_mode(rig.chip), CAPI_MODE_NDOF);

    rig.break_reads(true);
    bno055_offsets untouched;
    memset(&untouched, 0x55, sizeof untouched);
    // The copy is taken before the failing read and is what the output must still equal, byte for
    // byte.
    bno055_offsets same = untouched;
    assert_int_equal(bno055_get_sensor_offsets(rig.dev, &untouched), BNO055_ERROR_IO);
    assert_memory_equal(&untouched, &same, sizeof same);
    // Reads have to work again before the next case uses the same device.
    rig.break_reads(false);
}

/* bno055_read_mode tells CONFIG from a failed read, where bno055_get_mode
 * gives 0 for both. */
static void read_mode_tells_config_from_failure(void** state) {
    (void)state;
    // -1 is no mode's code, so an output that was never written stands out.
    int mode = -1;
    assert_int_equal(bno055_read_mode(rig.dev, &mode), BNO055_OK);
    assert_int_equal(mode, BNO055_MODE_NDOF);
    bno055_set_mode(rig.dev, BNO055_MODE_CONFIG);
    assert_int_equal(bno055_read_mode(rig.dev, &mode), BNO055_OK);
    assert_int_equal(mode, BNO055_MODE_CONFIG);

    rig.break_reads(true);
    // `mode` holds 0 from the CONFIG read, the same value a failure could leave behind, so it is
    // set back to -1 first.
    mode = -1;
    assert_int_equal(bno055_read_mode(rig.dev, &mode), BNO055_ERROR_IO);
    assert_int_equal(mode, -1);
    assert_int_equal(bno055_get_mode(rig.dev), 0);
    rig.break_reads(false);
}

/* The constants are the chip's codes, named after the C++ OpMode. */
static void mode_constants_are_the_chips_codes(void** state) {
    (void)state;
    // The list is in code order, so each entry's index is the code it must have: IMUPLUS stands at
    // index 8 and NDOF at 12.
    const int codes[] = {BNO055_MODE_CONFIG,   BNO055_MODE_ACCONLY, BNO055_MODE_MAGONLY,
                         BNO055_MODE_GYROONLY, BNO055_MODE_ACCMAG,  BNO055_MODE_ACCGYRO,
                         BNO055_MODE_MAGGYRO,  BNO055_MODE_AMG,     BNO055_MODE_IMUPLUS,
                         BNO055_MODE_COMPASS,  BNO055_MODE_M4G,     BNO055_MODE_NDOF_FMC_OFF,
                         BNO055_MODE_NDOF};
    for (int i = 0; i < 13; ++i) {
        assert_int_equal(codes[i], i);
    }
    bno055_set_mode(rig.dev, BNO055_MODE_IMUPLUS);
    // The plain 8 keeps this check independent of the constant under test.
    assert_int_equal(navletsim_chip_mode(rig.chip), 8);
}

/* The virtual chip aimed from C: held still in an orientation, moved to
 * another while the device reads, and a roll beyond its range refused. */
static void held_orientation_reaches_the_device(void** state) {
    (void)state;
    // The two rolls lie 2 degrees apart, ten times the tolerance, so a reading left over from the
    // first fails the second.
    const double rolls[] = {29.0, 31.0};
    for (int i = 0; i < 2; ++i) {
        assert_int_equal(navletsim_chip_hold_orientation(rig.chip, rolls[i], 0.0, 90.0), 0);
        bno055_vector3 g;
        assert_true(bno055_get_gravity(rig.dev, &g));
        // Dividing z by the vector's length gives the cosine of the tilt whatever the unit. At
        // roll 29 z is about 8.58 of 9.81, a ratio of 0.875, and acos gives 29 degrees. The result
        // has no sign, so it equals the roll only for positive rolls with the other tilt at 0.
        const double tilt =
            acos(g.z / sqrt(g.x * g.x + g.y * g.y + g.z * g.z)) * 180.0 / M_PI_VALUE;
        if (fabs(tilt - rolls[i]) > 0.2) {
            fail_msg("held at roll %.1f, the device saw a tilt of %.2f", rolls[i], tilt);
        }
    }
    assert_int_equal(navletsim_chip_hold_orientation(rig.chip, 91.0, 0.0, 0.0), -1);
    assert_int_equal(navletsim_chip_hold_orientation(rig.chip, 0.0, (double)NAN, 0.0), -1);
    // The held orientation is replaced by the still scenario, so it does not carry over.
    assert_int_equal(navletsim_chip_set_scenario(rig.chip, NAVLETSIM_STILL, 0.0), 0);
}

// The group's setup builds one rig for all the cases, and capi_restore runs after each of them, a
// failed one included. The number of failed cases becomes the exit status, so zero means that all
// passed.
int main(void) {
    const struct CMUnitTest tests[] = {
        cmocka_unit_test_teardown(failures_are_refused_without_traffic, capi_restore),
        cmocka_unit_test_teardown(readers_deliver_with_user_data, capi_restore),
        cmocka_unit_test_teardown(log_callback_receives_messages, capi_restore),
        cmocka_unit_test_teardown(placement_and_signs_reach_the_chip, capi_restore),
        cmocka_unit_test_teardown(offsets_round_trip, capi_restore),
        cmocka_unit_test_teardown(read_mode_tells_config_from_failure, capi_restore),
        cmocka_unit_test_teardown(mode_constants_are_the_chips_codes, capi_restore),
        cmocka_unit_test_teardown(held_orientation_reaches_the_device, capi_restore),
    };
    return cmocka_run_group_tests(tests, capi_rig_setup_i2c, capi_rig_teardown);
}

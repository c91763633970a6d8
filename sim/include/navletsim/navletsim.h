// SPDX-License-Identifier: MIT
/* C control interface of the virtual chip and the fake device files, for C
 * tests and for Python through ctypes (with libnavletsim_preload.so preloaded).
 * Functions returning int return 0 on success and -1 on a bad argument unless
 * noted. */
#ifndef NAVLETSIM_H
#define NAVLETSIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define NAVLETSIM_API __attribute__((visibility("default")))
#else
#define NAVLETSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct navletsim_chip navletsim_chip;

/* Scenarios of the motion model. */
enum {
    NAVLETSIM_STILL = 0,
    NAVLETSIM_TURNING = 1,
    NAVLETSIM_TUMBLING = 2,
    NAVLETSIM_MANUAL = 3,
    NAVLETSIM_CALIBRATION_DANCE = 4
};

/* Models of the calibration levels (see navletsim/chip.hpp): as the chip's
 * own, from the motion (the default), or a ramp whatever the motion. */
enum { NAVLETSIM_CALIBRATION_MOTION = 0, NAVLETSIM_CALIBRATION_RAMP = 1 };

/* Fault kinds, matches and buses (see navletsim/faults.hpp). A fault from
 * navletsim_fault_init hits every matching transaction (rate 1), skips
 * none and draws the byte it corrupts. */
enum {
    NAVLETSIM_FAULT_FAIL = 0,
    NAVLETSIM_FAULT_SHORT_WRITE = 1,
    NAVLETSIM_FAULT_SILENCE = 2,
    NAVLETSIM_FAULT_TRUNCATED = 3,
    NAVLETSIM_FAULT_WRONG_LENGTH = 4,
    NAVLETSIM_FAULT_GARBAGE = 5,
    NAVLETSIM_FAULT_TRICKLE = 6,
    NAVLETSIM_FAULT_LATE = 7,
    /* Corruption of the bytes a read returns (reads only; the registers keep
     * their values): bit 7 of a byte flipped, the first byte changed, a byte
     * read as 0xFF, the rest of the read shifted right or left by one bit,
     * one drawn bit flipped. */
    NAVLETSIM_FAULT_BIT_SEVEN = 8,
    NAVLETSIM_FAULT_FIRST_BYTE = 9,
    NAVLETSIM_FAULT_ALL_ONES = 10,
    NAVLETSIM_FAULT_SLIP_RIGHT = 11,
    NAVLETSIM_FAULT_SLIP_LEFT = 12,
    NAVLETSIM_FAULT_RANDOM_BIT = 13,
    /* The outputs stop changing until the chip is reset. */
    NAVLETSIM_FAULT_FREEZE = 14
};
enum { NAVLETSIM_MATCH_ANY = 0, NAVLETSIM_MATCH_READS = 1, NAVLETSIM_MATCH_WRITES = 2 };
enum {
    NAVLETSIM_BUS_ANY = -1,
    NAVLETSIM_BUS_TRANSPORT = 0,
    NAVLETSIM_BUS_I2C = 1,
    NAVLETSIM_BUS_UART = 2
};

typedef struct navletsim_fault {
    int kind;        /* NAVLETSIM_FAULT_* */
    int count;       /* transactions hit (queued faults) */
    int match;       /* NAVLETSIM_MATCH_* */
    int reg;         /* first register, or -1 for any */
    int bus;         /* NAVLETSIM_BUS_* */
    int errno_value; /* I2C errno of a failure */
    int status;      /* UART status byte of a failure, 0 for the default */
    int delay_ms;    /* late answer / gap between trickled bytes */
    double rate;     /* probability a matching transaction is hit (0 to 1; seeded draws) */
    int skip;        /* matching transactions let through before the first hit */
    int byte;        /* corruption: the byte of the read hit, or -1 for a drawn one */
} navletsim_fault;

typedef struct navletsim_write_row {
    double t_ms; /* milliseconds since the first logged transaction */
    uint8_t page;
    uint8_t reg;
    uint8_t ignored; /* 1 when the chip dropped (part of) the write */
    uint8_t len;     /* bytes in data (at most 64 kept) */
    uint8_t data[64];
} navletsim_write_row;

/* --- Chip ----------------------------------------------------------------- */
NAVLETSIM_API navletsim_chip* navletsim_chip_create(void);
NAVLETSIM_API void navletsim_chip_destroy(navletsim_chip* chip);
NAVLETSIM_API int navletsim_chip_set_id(navletsim_chip* chip, uint8_t id);
NAVLETSIM_API int navletsim_chip_set_boot_time_ms(navletsim_chip* chip, unsigned ms);
NAVLETSIM_API int navletsim_chip_set_mode_switch_ms(navletsim_chip* chip, unsigned to_config,
                                                    unsigned from_config);
NAVLETSIM_API int navletsim_chip_brown_out(navletsim_chip* chip);
/* A restart that is over before the next transaction: the chip answers at
 * once, in Config with its power-on settings. */
NAVLETSIM_API int navletsim_chip_restart(navletsim_chip* chip);
NAVLETSIM_API int navletsim_chip_set_never_boots(navletsim_chip* chip, int never);
NAVLETSIM_API int navletsim_chip_set_silent(navletsim_chip* chip, int silent);
/* rate_dps applies to the turning and tumbling scenarios; for the
 * calibration dance it is the seconds one step takes (0: one second). */
/* NAVLETSIM_DEFAULT_RATE_DPS is the rate the moving scenarios have when none is given. */
#define NAVLETSIM_DEFAULT_RATE_DPS 30.0
NAVLETSIM_API int navletsim_chip_set_scenario(navletsim_chip* chip, int scenario, double rate_dps);
/* Hold the chip still in an orientation given as the chip's Euler angles in
 * degrees (roll in [-90, 90], pitch and heading any finite angle), from now
 * on; called again while a device reads, it moves the chip there at once.
 * -1 for a roll outside its range or an angle that is not finite. */
NAVLETSIM_API int navletsim_chip_hold_orientation(navletsim_chip* chip, double roll_deg,
                                                  double pitch_deg, double heading_deg);
NAVLETSIM_API int navletsim_chip_set_calibration_levels(navletsim_chip* chip, int sys, int gyro,
                                                        int accel, int mag);
NAVLETSIM_API int navletsim_chip_set_calibration_ramp_ms(navletsim_chip* chip, unsigned step_ms);
/* The model of the calibration levels and its step: with the motion model the
 * stillness one gyroscope level and one held position need, with the ramp the
 * time between two levels. */
NAVLETSIM_API int navletsim_chip_set_calibration_model(navletsim_chip* chip, int model,
                                                       unsigned step_ms);
NAVLETSIM_API int navletsim_chip_set_output_override(navletsim_chip* chip, uint8_t reg,
                                                     const uint8_t* bytes, size_t len);
NAVLETSIM_API int navletsim_chip_clear_output_overrides(navletsim_chip* chip);
/* The outputs carry a real chip's noise (on non-zero; a chip starts without:
 * see VirtualChip::setNoise), drawn from seed so that a run repeats. */
NAVLETSIM_API int navletsim_chip_set_noise(navletsim_chip* chip, int on);
NAVLETSIM_API int navletsim_chip_set_noise_seed(navletsim_chip* chip, uint64_t seed);
/* 1 when the bytes read from reg onwards belong to an output window the chip produced. */
NAVLETSIM_API int navletsim_chip_was_produced(navletsim_chip* chip, uint8_t reg,
                                              const uint8_t* bytes, size_t len);
NAVLETSIM_API void navletsim_fault_init(navletsim_fault* fault);
NAVLETSIM_API int navletsim_chip_inject_fault(navletsim_chip* chip, const navletsim_fault* fault);
NAVLETSIM_API int navletsim_chip_fail_for_ms(navletsim_chip* chip, const navletsim_fault* fault,
                                             unsigned ms);
NAVLETSIM_API int navletsim_chip_clear_faults(navletsim_chip* chip);
/* Starts the seeded sequence faults draw from (rates, the bytes and bits hit)
 * again from seed; every chip starts from the same default seed. */
NAVLETSIM_API int navletsim_chip_set_fault_seed(navletsim_chip* chip, uint64_t seed);
/* Freezes the outputs now, as NAVLETSIM_FAULT_FREEZE does; the second returns
 * 1 while they are frozen (until the next reset), 0 when not, -1 for NULL. */
NAVLETSIM_API int navletsim_chip_freeze_outputs(navletsim_chip* chip);
NAVLETSIM_API int navletsim_chip_outputs_frozen(navletsim_chip* chip);
/* Identity and health: parts that fail the self-test (ST_RESULT bits: 0 acc,
 * 1 mag, 2 gyr, 3 microcontroller), the error code SYS_ERR reports (a code
 * other than 0 also makes SYS_STATUS report a system error), and the 16-byte
 * unique identifier, copied into out. */
NAVLETSIM_API int navletsim_chip_set_self_test_failures(navletsim_chip* chip, uint8_t mask);
NAVLETSIM_API int navletsim_chip_set_system_error(navletsim_chip* chip, uint8_t code);
NAVLETSIM_API int navletsim_chip_unique_id(navletsim_chip* chip, uint8_t out[16]);
/* Current register value without a transaction; -1 on a bad argument. */
NAVLETSIM_API int navletsim_chip_peek(navletsim_chip* chip, uint8_t page, uint8_t reg);
/* Mode in effect now; -1 on a bad argument. */
NAVLETSIM_API int navletsim_chip_mode(navletsim_chip* chip);
NAVLETSIM_API int navletsim_chip_resets(navletsim_chip* chip);
NAVLETSIM_API long navletsim_chip_log_size(navletsim_chip* chip);
/* Most transactions (and violations) the log keeps, the oldest making way;
 * 0 turns the log off. Default 65536. */
NAVLETSIM_API int navletsim_chip_set_log_capacity(navletsim_chip* chip, size_t entries);
/* Most produced output windows kept for navletsim_chip_was_produced. Default 65536. */
NAVLETSIM_API int navletsim_chip_set_produced_capacity(navletsim_chip* chip, size_t windows);
NAVLETSIM_API int navletsim_chip_clear_log(navletsim_chip* chip);
NAVLETSIM_API long navletsim_chip_violation_count(navletsim_chip* chip);
/* Copies the last `max` received writes (oldest first) into rows; returns how many. */
NAVLETSIM_API long navletsim_chip_last_writes(navletsim_chip* chip, navletsim_write_row* rows,
                                              size_t max);

/* --- Fake I2C device files ------------------------------------------------- */
NAVLETSIM_API int navletsim_i2c_register(const char* path, navletsim_chip* chip, uint8_t address);
NAVLETSIM_API int navletsim_i2c_unregister(const char* path);
NAVLETSIM_API int navletsim_i2c_set_present(const char* path, int present);
/* Paces transfers on the path at a bus clock of hz (e.g. 100000, 400000): 9
 * bit times per byte with each message's address byte, plus the start, each
 * repeated start and the stop. 0, the default, answers at once. */
NAVLETSIM_API int navletsim_i2c_set_bus_clock(const char* path, unsigned hz);

/* --- Serial port ------------------------------------------------------------ */
/* A pseudo-terminal answering the chip's UART register protocol at once.
 * NULL on a bad argument or when no terminal can be opened. */
typedef struct navletsim_uart navletsim_uart;
NAVLETSIM_API navletsim_uart* navletsim_uart_create(navletsim_chip* chip);

typedef struct navletsim_uart_options {
    unsigned baud;            /* line rate answers are paced at; 0 answers at once */
    unsigned char_timeout_ms; /* the longest gap between two bytes of a request before the
                               * chip gives up on it and answers EE 0A (default 30, as the chip) */
    int check_line;           /* answer only a host whose terminal is raw, 8N1 and at `baud` */
    size_t record_bytes;      /* most bytes kept of what was received and sent */
} navletsim_uart_options;
/* The defaults: unpaced, 30 ms, line checked, 1 MiB recorded each way. */
NAVLETSIM_API void navletsim_uart_options_init(navletsim_uart_options* options);
/* As navletsim_uart_create, with options (NULL: the defaults). */
NAVLETSIM_API navletsim_uart* navletsim_uart_create_with(navletsim_chip* chip,
                                                         const navletsim_uart_options* options);
/* Bytes the host sent while its terminal did not match the line; -1 on a bad argument. */
NAVLETSIM_API long navletsim_uart_unheard_bytes(const navletsim_uart* uart);
/* The path a host opens as its serial port; valid until the responder is destroyed. */
NAVLETSIM_API const char* navletsim_uart_slave_path(const navletsim_uart* uart);
NAVLETSIM_API void navletsim_uart_destroy(navletsim_uart* uart);

/* --- Interrupts and sample identity --------------------------------------- */
/* Raises interrupt source `bit` (INT_STA bit number), as the chip would. */
NAVLETSIM_API int navletsim_chip_raise_interrupt(navletsim_chip* chip, unsigned bit);
/* The INT pin's level (0 or 1); -1 on a bad argument. */
NAVLETSIM_API int navletsim_chip_int_pin(navletsim_chip* chip);
/* The sample the outputs show now, counted at the mode's data rate. */
NAVLETSIM_API int navletsim_chip_sample_counter(navletsim_chip* chip, int64_t* out);
/* Output registers reg and reg + 1 carry the low 16 bits of the sample
 * counter, low byte first; a negative reg stops it. */
NAVLETSIM_API int navletsim_chip_set_sample_stamp(navletsim_chip* chip, int reg);

/* --- Fake sysfs GPIO ------------------------------------------------------- */
NAVLETSIM_API int navletsim_gpio_enable(int on);
/* A rising (falling) edge; value files wake only when the pin's direction is
 * "in" and its edge setting is "rising" ("falling") or "both", as in the
 * kernel: the edge defaults to "none". */
NAVLETSIM_API int navletsim_gpio_inject_edge(int pin);
NAVLETSIM_API int navletsim_gpio_inject_falling_edge(int pin);
NAVLETSIM_API int navletsim_gpio_fail_open(const char* path_suffix);
NAVLETSIM_API int navletsim_gpio_clear_failures(void);
NAVLETSIM_API int navletsim_gpio_exported(int pin);
NAVLETSIM_API int navletsim_gpio_wakes(int pin);
NAVLETSIM_API long navletsim_gpio_write_count(void);
/* Path and text of write i, copied NUL-terminated; -1 when out of range. */
NAVLETSIM_API int navletsim_gpio_write_at(long i, char* path, size_t path_size, char* text,
                                          size_t text_size);
NAVLETSIM_API long navletsim_gpio_opened_count(void);
NAVLETSIM_API int navletsim_gpio_opened_at(long i, char* path, size_t path_size);
NAVLETSIM_API int navletsim_gpio_clear_record(void);

/* --- Fake GPIO character devices (/dev/gpiochipN) --------------------------- */
/* A chip at `path` with `label` and `lines` lines named name_prefix + 0,
 * name_prefix + 1...; replaces one at that path. */
NAVLETSIM_API int navletsim_gpiochip_add(const char* path, const char* label, unsigned lines,
                                         const char* name_prefix);
NAVLETSIM_API int navletsim_gpiochip_remove(const char* path);
/* A rising (falling) edge on a line; -1 when there is no such line. */
NAVLETSIM_API int navletsim_gpiochip_inject_edge(const char* path, unsigned offset);
NAVLETSIM_API int navletsim_gpiochip_inject_falling_edge(const char* path, unsigned offset);
/* 1 and the consumer copied NUL-terminated when a request holds the line,
 * 0 when it is free, -1 on a bad argument or line. */
NAVLETSIM_API int navletsim_gpiochip_line_consumer(const char* path, unsigned offset, char* out,
                                                   size_t size);
/* Holds a line as another program's request would; -1 when it is held or missing. */
NAVLETSIM_API int navletsim_gpiochip_hold_line(const char* path, unsigned offset,
                                               const char* consumer);
NAVLETSIM_API int navletsim_gpiochip_release_line(const char* path, unsigned offset);

/* The chip's INT pin wired to a line, until destroyed: every change of the
 * pin is an edge on the line, and the chip's data-ready interrupts come at
 * its data rate. */
typedef struct navletsim_int_wire navletsim_int_wire;
NAVLETSIM_API navletsim_int_wire* navletsim_int_wire_create(navletsim_chip* chip, const char* path,
                                                            unsigned offset);
NAVLETSIM_API void navletsim_int_wire_destroy(navletsim_int_wire* wire);

/* --- Replay of a recording (navlet record's MCAP file) --------------------- */
/* The chip serves the recording's readings and calibration levels register-
 * exact at the recorded pace while it is in the recording's mode, from the
 * first read in that mode on, and answers from its own motion otherwise. At
 * the end it starts again (loop non-zero) or answers from its own motion.
 * navletsim_chip_create_replay returns NULL and navletsim_chip_set_replay -1
 * when the file cannot be used, with the reason in why (why_len bytes at
 * most, NUL-terminated; why may be NULL). A NULL path stops a replay. */
NAVLETSIM_API navletsim_chip* navletsim_chip_create_replay(const char* path, int loop, char* why,
                                                           size_t why_len);
NAVLETSIM_API int navletsim_chip_set_replay(navletsim_chip* chip, const char* path, int loop,
                                            char* why, size_t why_len);
/* 1 once a replay without loop has served its last reading, 0 before, -1 for NULL. */
NAVLETSIM_API int navletsim_chip_replay_ended(navletsim_chip* chip);

#ifdef __cplusplus
}
#endif

#endif

// SPDX-License-Identifier: MIT
// The C control interface over the same chip model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "navletsim/navletsim.h"

// These are declared by hand and must match the definitions in capi_client.c: with C linkage the
// linker does not compare parameter types, so a mismatch would link and misbehave at run time.
extern "C" int capi_client_read_id(const char* path, uint8_t address, uint8_t* id);
extern "C" int capi_client_fail_next_read(navletsim_chip* chip, int errno_value);
extern "C" int capi_client_read_block(const char* path, uint8_t address, uint8_t reg, uint8_t* out,
                                      uint16_t len);
extern "C" int capi_client_corrupt_reads(navletsim_chip* chip, int kind, int byte, int skip,
                                         double rate, int count);

// The C client reaches the chip by plain open and ioctl on the registered path, while faults and
// presence are set from the side through the control interface.
TEST(CApi, DrivesAChipBehindAFakeBus) {
    navletsim_chip* chip = navletsim_chip_create();
    ASSERT_NE(chip, nullptr);
    ASSERT_EQ(navletsim_i2c_register("/dev/i2c-navletsim-c", chip, 0x29), 0);
    navletsim_chip_set_id(chip, 0x42);

    uint8_t id = 0;
    ASSERT_EQ(capi_client_read_id("/dev/i2c-navletsim-c", 0x29, &id), 0);
    EXPECT_EQ(id, 0x42);
    ASSERT_EQ(capi_client_fail_next_read(chip, EIO), 0);
    EXPECT_EQ(capi_client_read_id("/dev/i2c-navletsim-c", 0x29, &id), -1);
    // Each id read is two I2C messages but one log entry, and the read that failed with EIO is
    // logged too: one good plus one failed makes 2.
    EXPECT_EQ(navletsim_chip_log_size(chip), 2);

    navletsim_i2c_set_present("/dev/i2c-navletsim-c", 0);
    EXPECT_EQ(capi_client_read_id("/dev/i2c-navletsim-c", 0x29, &id), -1);
    navletsim_i2c_unregister("/dev/i2c-navletsim-c");
    navletsim_chip_destroy(chip);  // the registry no longer holds it
}

// Setters answer 0 when they accept a value and -1 for a null chip or an unknown scenario or model
// number.
TEST(CApi, ChipControlsAndQueries) {
    navletsim_chip* chip = navletsim_chip_create();
    const uint8_t bytes[2] = {0x00, 0x40};
    EXPECT_EQ(navletsim_chip_set_output_override(chip, 0x20, bytes, 2), 0);
    EXPECT_EQ(navletsim_chip_set_scenario(chip, NAVLETSIM_TURNING, 30), 0);
    EXPECT_EQ(navletsim_chip_set_scenario(chip, 99, 0), -1);
    EXPECT_EQ(navletsim_chip_mode(chip), 0);
    EXPECT_EQ(navletsim_chip_peek(chip, 0, 0x3B), 0x80);
    EXPECT_EQ(navletsim_chip_set_calibration_levels(chip, 3, 3, 3, 3), 0);
    EXPECT_EQ(navletsim_chip_set_scenario(chip, NAVLETSIM_CALIBRATION_DANCE, 0.05), 0);
    EXPECT_EQ(navletsim_chip_set_calibration_model(chip, NAVLETSIM_CALIBRATION_RAMP, 10), 0);
    EXPECT_EQ(navletsim_chip_set_calibration_model(chip, 7, 10), -1);
    EXPECT_EQ(navletsim_chip_set_calibration_model(nullptr, NAVLETSIM_CALIBRATION_MOTION, 10), -1);
    EXPECT_EQ(navletsim_chip_brown_out(chip), 0);
    // A brown-out counts as a reset, though no host asked for one.
    EXPECT_EQ(navletsim_chip_resets(chip), 1);
    EXPECT_EQ(navletsim_chip_mode(nullptr), -1);

    navletsim_write_row rows[4];
    // The array has room for four rows but none is filled: the control calls above are not bus
    // writes, so they leave no rows.
    EXPECT_EQ(navletsim_chip_last_writes(chip, rows, 4), 0);
    navletsim_chip_destroy(chip);
}

// Reads are compared with a fixed pattern held by an override, so any difference must come from an
// injected fault and not from motion.
TEST(CApi, CorruptionRateSeedAndFreeze) {
    navletsim_chip* chip = navletsim_chip_create();
    const char* path = "/dev/i2c-navletsim-c-corrupt";
    ASSERT_EQ(navletsim_i2c_register(path, chip, 0x28), 0);
    const uint8_t held[4] = {0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(navletsim_chip_set_output_override(chip, 0x08, held, 4), 0);
    uint8_t seen[4] = {};

    // The second read, its third byte read as 0xFF.
    ASSERT_EQ(capi_client_corrupt_reads(chip, NAVLETSIM_FAULT_ALL_ONES, 2, 1, 1.0, 1), 0);
    // The skip of 1 lets this read through intact. The next one is hit at byte index 2, turning
    // 0x03 into 0xFF, and that uses up the count of 1, so the third read is intact again.
    ASSERT_EQ(capi_client_read_block(path, 0x28, 0x08, seen, 4), 0);
    EXPECT_EQ(std::memcmp(seen, held, 4), 0);
    ASSERT_EQ(capi_client_read_block(path, 0x28, 0x08, seen, 4), 0);
    const uint8_t ff[4] = {0x01, 0x02, 0xFF, 0x04};
    EXPECT_EQ(std::memcmp(seen, ff, 4), 0);
    ASSERT_EQ(capi_client_read_block(path, 0x28, 0x08, seen, 4), 0);
    EXPECT_EQ(std::memcmp(seen, held, 4), 0) << "the registers kept their values";

    // At a rate, the same seed hits the same reads.
    auto pattern = [&] {
        // Seeding inside the lambda restarts the random draws, which is what makes the two runs
        // comparable.
        navletsim_chip_set_fault_seed(chip, 99);
        // The count of 1000 is far above the 32 reads, so the fault cannot run out and only the
        // rate decides which reads are hit.
        capi_client_corrupt_reads(chip, NAVLETSIM_FAULT_BIT_SEVEN, -1, 0, 0.5, 1000);
        unsigned bits = 0;
        for (int i = 0; i < 32; ++i) {
            capi_client_read_block(path, 0x28, 0x08, seen, 4);
            // One bit per read, the earliest ending up highest: intact, hit, hit gives binary 011.
            // The 32 reads just fill a 32-bit unsigned.
            bits = bits << 1 | (std::memcmp(seen, held, 4) != 0);
        }
        // Most of the count is still left here; without clearing, the old fault would also act in
        // the next run.
        navletsim_chip_clear_faults(chip);
        return bits;
    };
    const unsigned first = pattern();
    // Zero would mean that no read was hit, all ones that every read was; a rate of 0.5 must give
    // a mixture.
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, ~0u);
    EXPECT_EQ(pattern(), first);

    EXPECT_EQ(navletsim_chip_outputs_frozen(chip), 0);
    EXPECT_EQ(navletsim_chip_freeze_outputs(chip), 0);
    EXPECT_EQ(navletsim_chip_outputs_frozen(chip), 1);
    EXPECT_EQ(navletsim_chip_outputs_frozen(nullptr), -1);
    // A restart also ends the freeze, with no separate call to thaw.
    EXPECT_EQ(navletsim_chip_restart(chip), 0);
    EXPECT_EQ(navletsim_chip_outputs_frozen(chip), 0);
    navletsim_i2c_unregister(path);
    navletsim_chip_destroy(chip);
}

// The export file is opened and written with ordinary system calls, and the record is then read
// back by index.
TEST(CApi, GpioRecordThroughC) {
    ASSERT_EQ(navletsim_gpio_enable(1), 0);
    const int fd = ::open("/sys/class/gpio/export", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "23", 2), 2);
    ::close(fd);
    EXPECT_EQ(navletsim_gpio_exported(23), 1);
    // With one write recorded, index 0 is the only valid one, so asking for index 1 below gives
    // -1.
    ASSERT_EQ(navletsim_gpio_write_count(), 1);
    char path[64], text[16];
    ASSERT_EQ(navletsim_gpio_write_at(0, path, sizeof path, text, sizeof text), 0);
    EXPECT_STREQ(path, "/sys/class/gpio/export");
    EXPECT_STREQ(text, "23");
    EXPECT_EQ(navletsim_gpio_write_at(1, path, sizeof path, text, sizeof text), -1);
    EXPECT_EQ(navletsim_gpio_opened_count(), 1);
    // The switch takes no handle and so belongs to the whole process; left on, it would reach into
    // later tests.
    navletsim_gpio_enable(0);
}

// The C control interface over the same chip model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "navletsim/navletsim.h"

extern "C" int capi_client_read_id(const char* path, uint8_t address, uint8_t* id);
extern "C" int capi_client_fail_next_read(navletsim_chip* chip, int errno_value);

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
    EXPECT_EQ(navletsim_chip_log_size(chip), 2);

    navletsim_i2c_set_present("/dev/i2c-navletsim-c", 0);
    EXPECT_EQ(capi_client_read_id("/dev/i2c-navletsim-c", 0x29, &id), -1);
    navletsim_i2c_unregister("/dev/i2c-navletsim-c");
    navletsim_chip_destroy(chip);  // the registry no longer holds it
}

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
    EXPECT_EQ(navletsim_chip_resets(chip), 1);
    EXPECT_EQ(navletsim_chip_mode(nullptr), -1);

    navletsim_write_row rows[4];
    EXPECT_EQ(navletsim_chip_last_writes(chip, rows, 4), 0);
    navletsim_chip_destroy(chip);
}

TEST(CApi, GpioRecordThroughC) {
    ASSERT_EQ(navletsim_gpio_enable(1), 0);
    const int fd = ::open("/sys/class/gpio/export", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "23", 2), 2);
    ::close(fd);
    EXPECT_EQ(navletsim_gpio_exported(23), 1);
    ASSERT_EQ(navletsim_gpio_write_count(), 1);
    char path[64], text[16];
    ASSERT_EQ(navletsim_gpio_write_at(0, path, sizeof path, text, sizeof text), 0);
    EXPECT_STREQ(path, "/sys/class/gpio/export");
    EXPECT_STREQ(text, "23");
    EXPECT_EQ(navletsim_gpio_write_at(1, path, sizeof path, text, sizeof text), -1);
    EXPECT_EQ(navletsim_gpio_opened_count(), 1);
    navletsim_gpio_enable(0);
}

// SPDX-License-Identifier: MIT
// The virtual chip's register table: the addresses of both register pages,
// their power-on contents and the values and bits the chip gives meaning to,
// named after the datasheet. Every file of the virtual chip (and the tests,
// as their oracle independent of the library's own constants) takes its
// register names from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace navletsim::chipreg {

inline constexpr std::size_t PAGE_SIZE = 0x80;  // addresses of one page, 0x00 to 0x7F
inline constexpr std::uint8_t PAGE_ID = 0x07;   // on both pages

// --- Page 0 -------------------------------------------------------------------------
inline constexpr std::uint8_t CHIP_ID = 0x00;
inline constexpr std::uint8_t ACC_ID = 0x01;
inline constexpr std::uint8_t MAG_ID = 0x02;
inline constexpr std::uint8_t GYR_ID = 0x03;
inline constexpr std::uint8_t SW_REV_ID_LSB = 0x04;
inline constexpr std::uint8_t SW_REV_ID_MSB = 0x05;
inline constexpr std::uint8_t BL_REV_ID = 0x06;
inline constexpr std::uint8_t ACC_DATA = 0x08;
inline constexpr std::uint8_t MAG_DATA = 0x0E;
inline constexpr std::uint8_t GYR_DATA = 0x14;
inline constexpr std::uint8_t EUL_DATA = 0x1A;
inline constexpr std::uint8_t QUA_DATA = 0x20;
inline constexpr std::uint8_t LIA_DATA = 0x28;
inline constexpr std::uint8_t GRV_DATA = 0x2E;
inline constexpr std::uint8_t TEMP = 0x34;
inline constexpr std::uint8_t CALIB_STAT = 0x35;
inline constexpr std::uint8_t ST_RESULT = 0x36;
inline constexpr std::uint8_t INT_STA = 0x37;
inline constexpr std::uint8_t SYS_STATUS = 0x39;
inline constexpr std::uint8_t SYS_ERR = 0x3A;  // the last of the read-only block from 0x00
inline constexpr std::uint8_t UNIT_SEL = 0x3B;
inline constexpr std::uint8_t P0_RESERVED = 0x3C;  // read-only
inline constexpr std::uint8_t OPR_MODE = 0x3D;
inline constexpr std::uint8_t PWR_MODE = 0x3E;
inline constexpr std::uint8_t SYS_TRIGGER = 0x3F;
inline constexpr std::uint8_t AXIS_MAP_CONFIG = 0x41;
inline constexpr std::uint8_t AXIS_MAP_SIGN = 0x42;
inline constexpr std::uint8_t OFFSETS = 0x55;  // 22 bytes, to 0x6A
inline constexpr std::size_t OFFSETS_LEN = 22;
inline constexpr std::uint8_t P0_LAST = 0x6A;  // MAG_RADIUS_MSB, the end of page 0's map
inline constexpr std::size_t WINDOW_LEN = 45;  // the output window, ACC_DATA .. TEMP

// --- Page 1 -------------------------------------------------------------------------
inline constexpr std::uint8_t P1_ACC_CONFIG = 0x08;
inline constexpr std::uint8_t P1_MAG_CONFIG = 0x09;
inline constexpr std::uint8_t P1_GYR_CONFIG_0 = 0x0A;
inline constexpr std::uint8_t P1_GYR_CONFIG_1 = 0x0B;
inline constexpr std::uint8_t P1_INT_MSK = 0x0F;
inline constexpr std::uint8_t P1_INT_EN = 0x10;
inline constexpr std::uint8_t P1_ACC_AM_THRES = 0x11;
inline constexpr std::uint8_t P1_ACC_INT_SETTINGS = 0x12;
inline constexpr std::uint8_t P1_ACC_HG_DURATION = 0x13;
inline constexpr std::uint8_t P1_ACC_HG_THRES = 0x14;
inline constexpr std::uint8_t P1_ACC_NM_THRES = 0x15;
inline constexpr std::uint8_t P1_ACC_NM_SET = 0x16;
inline constexpr std::uint8_t P1_GYR_INT_SETTING = 0x17;
inline constexpr std::uint8_t P1_GYR_HR_X_SET = 0x18;  // then GYR_DUR_X, the same for Y and Z
inline constexpr std::uint8_t P1_GYR_DUR_X = 0x19;
inline constexpr std::uint8_t P1_GYR_HR_Y_SET = 0x1A;
inline constexpr std::uint8_t P1_GYR_DUR_Y = 0x1B;
inline constexpr std::uint8_t P1_GYR_HR_Z_SET = 0x1C;
inline constexpr std::uint8_t P1_GYR_DUR_Z = 0x1D;
inline constexpr std::uint8_t P1_GYR_AM_THRES = 0x1E;
inline constexpr std::uint8_t P1_GYR_AM_SET = 0x1F;  // the last configuration register
inline constexpr std::uint8_t P1_UNIQUE_ID = 0x50;   // 16 bytes, to 0x5F
inline constexpr std::size_t UNIQUE_ID_LEN = 16;

// --- Values -----------------------------------------------------------------------------
inline constexpr std::uint8_t CHIP_ID_VALUE = 0xA0;
inline constexpr std::uint8_t TRIGGER_SELF_TEST = 0x01;
inline constexpr std::uint8_t SELF_TEST_ALL_PASSED = 0x0F;  // acc, mag, gyr, microcontroller
inline constexpr std::uint8_t TRIGGER_RESET = 0x20;
inline constexpr std::uint8_t TRIGGER_EXT_CLOCK = 0x80;
inline constexpr std::uint8_t TRIGGER_RST_INT = 0x40;
// Interrupt sources: bit numbers of INT_STA, INT_MSK and INT_EN.
inline constexpr unsigned INT_ACC_DATA_READY = 0;  // accelerometer / fusion data ready
inline constexpr unsigned INT_MAG_DATA_READY = 1;
inline constexpr unsigned INT_GYR_DATA_READY = 4;
inline constexpr unsigned INT_GYR_ANY_MOTION = 2;  // motion events, from the motion model
inline constexpr unsigned INT_GYR_HIGH_RATE = 3;
inline constexpr unsigned INT_ACC_HIGH_G = 5;
inline constexpr unsigned INT_ACC_ANY_MOTION = 6;
inline constexpr unsigned INT_ACC_NO_MOTION = 7;
inline constexpr std::uint8_t INT_MOTION_EVENTS = 0xEC;
inline constexpr std::uint8_t POWER_NORMAL = 0x00;
inline constexpr std::uint8_t POWER_SUSPEND = 0x02;
// SYS_STATUS values.
inline constexpr std::uint8_t STATUS_IDLE = 0;
inline constexpr std::uint8_t STATUS_SYSTEM_ERROR = 1;
inline constexpr std::uint8_t STATUS_SELF_TEST = 4;
inline constexpr std::uint8_t STATUS_FUSION = 5;
inline constexpr std::uint8_t STATUS_NO_FUSION = 6;
// UNIT_SEL bits (all clear: m/s², °/s, degrees, °C, Windows orientation).
inline constexpr std::uint8_t UNIT_ACC_MG = 0x01;       // accelerations in mg
inline constexpr std::uint8_t UNIT_GYR_RPS = 0x02;      // angular rate in rad/s
inline constexpr std::uint8_t UNIT_EUL_RAD = 0x04;      // Euler angles in radians
inline constexpr std::uint8_t UNIT_TEMP_F = 0x10;       // temperature in °F
inline constexpr std::uint8_t UNIT_ORI_ANDROID = 0x80;  // pitch turns the other way
inline constexpr std::uint8_t UNIT_SEL_POWER_ON = 0x80;

// --- Power-on contents ----------------------------------------------------------------
struct PowerOnValue {
    std::uint8_t reg;
    std::uint8_t value;
};

/// Page-0 registers with a power-on value other than 0 (CHIP_ID and
/// ST_RESULT are the chip's own: set per chip and by the self-test).
inline constexpr PowerOnValue PAGE0_POWER_ON[] = {
    {ACC_ID, 0xFB},
    {MAG_ID, 0x32},
    {GYR_ID, 0x0F},
    {SW_REV_ID_LSB, 0x11},
    {SW_REV_ID_MSB, 0x03},
    {BL_REV_ID, 0x15},
    {UNIT_SEL, UNIT_SEL_POWER_ON},
    {AXIS_MAP_CONFIG, 0x24},
    {AXIS_MAP_SIGN, 0x00},
};

/// Page-1 registers with a power-on value other than 0.
inline constexpr PowerOnValue PAGE1_POWER_ON[] = {
    {P1_ACC_CONFIG, 0x0D},      {P1_MAG_CONFIG, 0x6B},      {P1_GYR_CONFIG_0, 0x38},
    {P1_GYR_CONFIG_1, 0x00},    {P1_ACC_AM_THRES, 0x14},    {P1_ACC_INT_SETTINGS, 0x03},
    {P1_ACC_HG_DURATION, 0x0F}, {P1_ACC_HG_THRES, 0xC0},    {P1_ACC_NM_THRES, 0x0A},
    {P1_ACC_NM_SET, 0x0B},      {P1_GYR_INT_SETTING, 0x00}, {P1_GYR_HR_X_SET, 0x01},
    {P1_GYR_DUR_X, 0x19},       {P1_GYR_HR_Y_SET, 0x01},    {P1_GYR_DUR_Y, 0x19},
    {P1_GYR_HR_Z_SET, 0x01},    {P1_GYR_DUR_Z, 0x19},       {P1_GYR_AM_THRES, 0x04},
    {P1_GYR_AM_SET, 0x0A},
};

/// Default bound of the transaction log and the produced samples.
inline constexpr std::size_t STORE_CAPACITY = 65536;

}  // namespace navletsim::chipreg

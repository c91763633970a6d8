// SPDX-License-Identifier: MIT
// The BNO055 register map: every register the library touches, the values it
// writes, the burst windows it reads, the unit conversion and the settling
// waits. Register names follow the chip's datasheet. No other file of the
// library spells out a register address, a chip value, a factor or a wait.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace navletlib::reg {

// --- Page 0 -----------------------------------------------------------------
inline constexpr std::uint8_t CHIP_ID = 0x00;
inline constexpr std::uint8_t ACC_ID = 0x01;
inline constexpr std::uint8_t MAG_ID = 0x02;
inline constexpr std::uint8_t GYR_ID = 0x03;
inline constexpr std::uint8_t SW_REV_ID_LSB = 0x04;
inline constexpr std::uint8_t SW_REV_ID_MSB = 0x05;
inline constexpr std::uint8_t BL_REV_ID = 0x06;
inline constexpr std::uint8_t PAGE_ID = 0x07;   // present on both pages
inline constexpr std::uint8_t ACC_DATA = 0x08;  // X, Y, Z
inline constexpr std::uint8_t MAG_DATA = 0x0E;  // X, Y, Z
inline constexpr std::uint8_t GYR_DATA = 0x14;  // X, Y, Z
inline constexpr std::uint8_t EUL_DATA = 0x1A;  // heading, roll, pitch
inline constexpr std::uint8_t QUA_DATA = 0x20;  // w, x, y, z
inline constexpr std::uint8_t LIA_DATA = 0x28;  // X, Y, Z
inline constexpr std::uint8_t GRV_DATA = 0x2E;  // X, Y, Z
inline constexpr std::uint8_t TEMP = 0x34;      // signed byte
inline constexpr std::uint8_t CALIB_STAT = 0x35;
inline constexpr std::uint8_t ST_RESULT = 0x36;
inline constexpr std::uint8_t SYS_STATUS = 0x39;
inline constexpr std::uint8_t SYS_ERR = 0x3A;
inline constexpr std::uint8_t UNIT_SEL = 0x3B;
inline constexpr std::uint8_t OPR_MODE = 0x3D;
inline constexpr std::uint8_t PWR_MODE = 0x3E;
inline constexpr std::uint8_t SYS_TRIGGER = 0x3F;
inline constexpr std::uint8_t AXIS_MAP_CONFIG = 0x41;
inline constexpr std::uint8_t AXIS_MAP_SIGN = 0x42;
inline constexpr std::uint8_t ACC_OFFSET_X_LSB = 0x55;  // start of the offset block

// --- Page 1 (the sensors' own settings and interrupt routing, written in Config)
inline constexpr std::uint8_t ACC_CONFIG = 0x08;
inline constexpr std::uint8_t MAG_CONFIG = 0x09;
inline constexpr std::uint8_t GYR_CONFIG_0 = 0x0A;
inline constexpr std::uint8_t GYR_CONFIG_1 = 0x0B;
inline constexpr std::uint8_t INT_MSK = 0x0F;           // interrupt sources routed to the INT pin
inline constexpr std::uint8_t INT_EN = 0x10;            // interrupt sources enabled
inline constexpr std::uint8_t ACC_AM_THRES = 0x11;      // any-motion threshold
inline constexpr std::uint8_t ACC_INT_SETTINGS = 0x12;  // any-motion duration, axes
inline constexpr std::uint8_t ACC_HG_DURATION = 0x13;
inline constexpr std::uint8_t ACC_HG_THRES = 0x14;
inline constexpr std::uint8_t ACC_NM_THRES = 0x15;
inline constexpr std::uint8_t ACC_NM_SET = 0x16;       // no/slow-motion selection, duration
inline constexpr std::uint8_t GYR_INT_SETTING = 0x17;  // axes of the gyroscope events
inline constexpr std::uint8_t GYR_HR_X_SET = 0x18;     // X threshold; Y, Z at +2, +4
inline constexpr std::uint8_t GYR_DUR_X = 0x19;        // X duration; Y, Z at +2, +4
inline constexpr std::uint8_t GYR_AM_THRES = 0x1E;
inline constexpr std::uint8_t GYR_AM_SET = 0x1F;  // slope samples, awake duration
inline constexpr std::uint8_t UNIQUE_ID = 0x50;   // 16 bytes, to 0x5F (read-only)
inline constexpr std::uint8_t INT_STA = 0x37;     // page 0: latched interrupt sources

// --- Values -------------------------------------------------------------------
inline constexpr std::uint8_t BNO055_ID = 0xA0;  // CHIP_ID of a BNO055

inline constexpr std::uint8_t PAGE_0 = 0x00;
inline constexpr std::uint8_t PAGE_1 = 0x01;

inline constexpr std::uint8_t POWER_NORMAL = 0x00;
inline constexpr std::uint8_t POWER_SUSPEND = 0x02;

inline constexpr std::uint8_t SYS_TRIGGER_NONE = 0x00;       // internal oscillator, no action
inline constexpr std::uint8_t SYS_TRIGGER_RST_SYS = 0x20;    // software reset (bit 5)
inline constexpr std::uint8_t SYS_TRIGGER_CLK_SEL = 0x80;    // external crystal (bit 7)
inline constexpr std::uint8_t SYS_TRIGGER_SELF_TEST = 0x01;  // start a self-test (bit 0), in Config
inline constexpr std::uint8_t SYS_TRIGGER_RST_INT = 0x40;  // clear INT_STA and the INT pin (bit 6)
/// SYS_TRIGGER for `action` with the clock source kept (bit 7); a reset is
/// written alone, since it returns the chip to its internal clock anyway.
constexpr std::uint8_t sysTrigger(bool extCrystal, std::uint8_t action) noexcept {
    if (action == SYS_TRIGGER_RST_SYS) {
        return action;
    }
    return static_cast<std::uint8_t>(action |
                                     (extCrystal ? SYS_TRIGGER_CLK_SEL : SYS_TRIGGER_NONE));
}

// ST_RESULT bits: a set bit is a passed test.
inline constexpr std::uint8_t ST_ACC = 0x01;
inline constexpr std::uint8_t ST_MAG = 0x02;
inline constexpr std::uint8_t ST_GYR = 0x04;
inline constexpr std::uint8_t ST_MCU = 0x08;

inline constexpr std::uint8_t SYS_STATUS_SELF_TEST = 0x04;  // executing self-test

inline constexpr std::uint8_t UNIT_SEL_DEFAULT =
    0x00;  // m/s², dps, degrees, °C, Windows orientation

inline constexpr std::uint8_t ACC_CONFIG_POWER_ON = 0x0D;    // ±4 g, 62.5 Hz, normal power
inline constexpr std::uint8_t GYR_CONFIG_0_POWER_ON = 0x38;  // ±2000 °/s, 32 Hz
inline constexpr std::uint8_t ACC_CONFIG_AMG = 0x1D;         // ±4 g, 1000 Hz, normal power
inline constexpr std::uint8_t GYR_CONFIG_0_AMG = 0x00;       // ±2000 °/s, 523 Hz
inline constexpr std::uint8_t GYR_CONFIG_1_AMG = 0x00;       // normal power
// ACC_AM_THRES .. GYR_AM_SET after power-on, in address order.
inline constexpr std::array<std::uint8_t, GYR_AM_SET - ACC_AM_THRES + 1> MOTION_SETTINGS_POWER_ON{
    0x14, 0x03, 0x0F, 0xC0, 0x0A, 0x0B, 0x00, 0x01, 0x19, 0x01, 0x19, 0x01, 0x19, 0x04, 0x0A};

// Bit fields of the sensor settings: shift and width-mask of each field, and
// the largest code the chip defines for it.
struct Field {
    unsigned shift;
    std::uint8_t mask;
    std::uint8_t last;
};
inline constexpr Field ACC_RANGE{0, 0x03, 3};
inline constexpr Field ACC_BANDWIDTH{2, 0x07, 7};
inline constexpr Field ACC_POWER{5, 0x07, 5};
inline constexpr Field GYR_RANGE{0, 0x07, 4};
inline constexpr Field GYR_BANDWIDTH{3, 0x07, 7};
inline constexpr Field GYR_POWER{0, 0x07, 4};  // GYR_Config_1
inline constexpr Field MAG_RATE{0, 0x07, 7};
inline constexpr Field MAG_OPERATION{3, 0x03, 3};
inline constexpr Field MAG_POWER{5, 0x03, 3};
// Motion event fields.
inline constexpr Field AM_DURATION{0, 0x03, 3};    // ACC_INT_Settings: samples - 1
inline constexpr Field AM_NM_AXES{2, 0x07, 7};     // ACC_INT_Settings: X, Y, Z
inline constexpr Field HG_AXES{5, 0x07, 7};        // ACC_INT_Settings: X, Y, Z
inline constexpr Field NM_KIND{0, 0x01, 1};        // ACC_NM_SET: 1 no-motion, 0 slow-motion
inline constexpr Field NM_DURATION{1, 0x3F, 63};   // ACC_NM_SET
inline constexpr Field GYR_AM_AXES{0, 0x07, 7};    // GYR_INT_SETTING: X, Y, Z
inline constexpr Field GYR_HR_AXES{3, 0x07, 7};    // GYR_INT_SETTING: X, Y, Z
inline constexpr Field GYR_HR_THRES{0, 0x1F, 31};  // GYR_HR_x_SET (bits 5-6: hysteresis)
inline constexpr Field GYR_AM_THRES_CODE{0, 0x7F, 127};
inline constexpr Field GYR_AM_SLOPE{0, 0x03, 3};         // GYR_AM_SET: (code + 1) × 4 samples
inline constexpr Field GYR_AM_AWAKE{2, 0x03, 3};         // GYR_AM_SET: 8 << code samples
inline constexpr std::uint8_t MOTION_EVENTS_ALL = 0xEC;  // INT bits 2, 3, 5, 6, 7

// CALIB_STAT bit fields: system 7-6, gyroscope 5-4, accelerometer 3-2,
// magnetometer 1-0.
inline constexpr unsigned CALIB_SYS_SHIFT = 6;
inline constexpr unsigned CALIB_GYR_SHIFT = 4;
inline constexpr unsigned CALIB_ACC_SHIFT = 2;
inline constexpr unsigned CALIB_MAG_SHIFT = 0;
inline constexpr std::uint8_t CALIB_LEVEL_MASK = 0x03;

// --- Windows --------------------------------------------------------------------
inline constexpr std::size_t VECTOR_LEN = 6;
inline constexpr std::size_t QUATERNION_LEN = 8;
inline constexpr std::size_t OFFSET_BLOCK_LEN = 22;  // 0x55 .. 0x6A
inline constexpr std::size_t ID_BLOCK_LEN = 7;       // CHIP_ID .. BL_REV_ID
inline constexpr std::size_t UNIQUE_ID_LEN = 16;
inline constexpr std::size_t RAW_WINDOW_LEN = 18;  // from ACC_DATA
inline constexpr std::size_t ALL_WINDOW_LEN = 45;  // from ACC_DATA to TEMP

// Byte offsets inside the 45-byte all-outputs window (the raw window is its
// first 18 bytes).
inline constexpr std::size_t WIN_ACC = 0;
inline constexpr std::size_t WIN_MAG = 6;
inline constexpr std::size_t WIN_GYR = 12;
inline constexpr std::size_t WIN_EUL = 18;
inline constexpr std::size_t WIN_QUA = 24;
inline constexpr std::size_t WIN_LIA = 32;
inline constexpr std::size_t WIN_GRV = 38;
inline constexpr std::size_t WIN_TEMP = 44;

// Byte offsets of the three Euler components inside their 6-byte group, in
// the chip's order heading, roll, pitch.
inline constexpr std::size_t EUL_HEADING = 0;
inline constexpr std::size_t EUL_ROLL = 2;
inline constexpr std::size_t EUL_PITCH = 4;

// The largest block one descriptor-based write may carry: 1 register byte plus
// 31 data bytes on I2C, a 4-byte header plus 31 data bytes on UART.
inline constexpr std::size_t MAX_RAW_BLOCK_WRITE = 31;

// --- Conversion to physical units -------------------------------------------------
// Each raw value is converted to float and multiplied once by its factor.
inline constexpr float ACCEL_SCALE = 0.01f;             // 100 LSB per m/s²
inline constexpr float MAG_SCALE = 0.0625f;             // 16 LSB per µT (exactly 1/16)
inline constexpr float GYRO_SCALE = 0.00109083077f;     // π/2880: 16 LSB per °/s, in rad/s
inline constexpr float EULER_SCALE = 0.00109083077f;    // π/2880: 16 LSB per degree, in rad
inline constexpr float QUAT_SCALE = 0.00006103515625f;  // 2^-14

// --- Waits ---------------------------------------------------------------------------
using std::chrono::microseconds;
using std::chrono::milliseconds;

inline constexpr milliseconds WAIT_MODE_TO_CONFIG{19};   // OPR_MODE written with Config
inline constexpr milliseconds WAIT_MODE_FROM_CONFIG{7};  // OPR_MODE written with any other mode
inline constexpr milliseconds WAIT_RESET{600};           // after SYS_TRIGGER = RST_SYS
inline constexpr milliseconds WAIT_AFTER_BOOT{50};       // chip answers 0xA0 again after a reset
inline constexpr milliseconds WAIT_POWER_MODE{10};       // after PWR_MODE
inline constexpr milliseconds WAIT_INIT_WRITE{10};       // UNIT_SEL, SYS_TRIGGER = 0, page 0 again
inline constexpr milliseconds WAIT_PAGE1_WRITE{5};       // selecting page 1, each page-1 write
inline constexpr milliseconds WAIT_ID_PROBE{10};         // after a failed identity probe
inline constexpr milliseconds WAIT_INIT_FINAL{20};       // after the final mode switch of begin
inline constexpr milliseconds WAIT_SUSPEND_CONFIG{
    25};                                            // entering suspend, after the switch to Config
inline constexpr milliseconds WAIT_WAKE_FINAL{20};  // leaving suspend, after the mode is restored

// Register-access retries and reconnection.
inline constexpr int READ8_RETRIES = 3;
inline constexpr int WRITE_RETRIES = 3;
inline constexpr int READLEN_RETRIES = 5;
// Readings a check refuses that are read again at once before the read gives up.
inline constexpr int REFUSED_READ_RETRIES = 4;
// Identity probes stop after their count or their window, whichever comes
// first: on a serial line every unanswered probe also waits out the response
// time-out, and a count alone would stretch detection to many seconds.
inline constexpr milliseconds BOOT_ALLOWANCE{
    1100};  // a chip answers within about 1 s of power-up or reset
inline constexpr milliseconds DETECT_WINDOW{1500};  // probing for a chip that may be booting
inline constexpr milliseconds BOOT_WINDOW{1500};    // from the reset write until it must answer
inline constexpr milliseconds WAIT_RETRY{5};        // after a failed read8/write8/writeLen attempt
inline constexpr microseconds WAIT_READLEN_STEP{500};  // readLen back-off: k × 0.5 ms
inline constexpr milliseconds WAIT_RECONNECT_CLOSED{100};
inline constexpr int RECONNECT_DETECT_PROBES = 100;
inline constexpr int RECONNECT_BOOT_PROBES = 50;
inline constexpr int BEGIN_DETECT_ATTEMPTS = 100;
inline constexpr int BEGIN_BOOT_ATTEMPTS = 50;
inline constexpr milliseconds WAIT_RESTORE_WRITE{10};
inline constexpr milliseconds WAIT_RESTORE_CONFIG{25};
inline constexpr milliseconds WAIT_RESTORE_MODE{30};

// How often a running reader checks that the chip is still in the recorded mode.
inline constexpr milliseconds MODE_CHECK_PERIOD{1000};

// Self-test: after the trigger, SYS_STATUS is read every poll interval until
// the chip no longer reports a running self-test, for at most the window.
inline constexpr milliseconds WAIT_SELF_TEST_POLL{10};
inline constexpr milliseconds SELF_TEST_WINDOW{1500};

// Calibration offsets: the detour into CONFIG waits 19 ms, then a further 25 ms.
inline constexpr milliseconds WAIT_OFFSETS_CONFIG{25};

}  // namespace navletlib::reg

// The BNO055 device class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "navletlib/export.hpp"
#include "navletlib/transport.hpp"
#include "navletlib/types.hpp"

namespace navletlib {

/// One BNO055 chip on one bus: a Linux I2C character device, a serial port
/// speaking the chip's UART register protocol, or an application Transport.
///
/// The object is a handle owning one private state record. It is movable and
/// not copyable; a moved-from handle owns nothing and may only be destroyed
/// or assigned to. No constructor touches the hardware: the chip is first
/// contacted by begin().
///
/// Threading: every bus transaction takes the device's bus mutex, so the
/// getters may be called from several threads, including the background
/// readers. Configuration, initialisation, destruction and moving are done
/// from one controlling thread while no other thread uses the device.
class NAVLET_API BNO055 {
public:
    /// The three calibrated sensor vectors of one burst read.
    struct RawSensorData {
        Vector3 accel; ///< m/s²
        Vector3 mag;   ///< µT
        Vector3 gyro;  ///< rad/s
    };

    /// Every output of the chip from one burst read.
    struct AllData {
        Vector3 accel;        ///< m/s²
        Vector3 mag;          ///< µT
        Vector3 gyro;         ///< rad/s
        Vector3 euler;        ///< rad; x roll, y pitch, z heading
        Vector3 linear_accel; ///< m/s², acceleration without gravity
        Vector3 gravity;      ///< m/s²
        Quaternion quat;      ///< dimensionless
        std::int8_t temp = 0; ///< °C
    };

    /// Construction parameters of a device on a serial port.
    struct UARTConfig {
        std::string device = "/dev/ttyUSB0"; ///< serial device path
        std::int32_t baud_rate = 115200;     ///< 9600, or 115200 for any other value
        double timeout_sec = 0.1;            ///< response time-out in seconds
        bool low_latency = false;            ///< ask the driver for low-latency mode
    };

    /// Log sink: receives the level and the bare message text. The view is
    /// valid only during the call. Called on the thread that emits the
    /// message, sometimes with the bus mutex held, so it must not call back
    /// into the same device and must not throw.
    using Logger = std::function<void(LogLevel, std::string_view)>;

    /// A chip on an I2C character device (for example "/dev/i2c-1") at the
    /// 7-bit address (0x28, or 0x29 with the address pin high).
    BNO055(std::uint8_t address, std::string_view device);

    /// A chip on a serial port.
    explicit BNO055(const UARTConfig& config);

    /// A chip on an application-supplied bus. The device takes the transport
    /// over (the caller's pointer is left empty), closes it if it was opened
    /// and deletes it when the device is destroyed.
    explicit BNO055(std::unique_ptr<Transport> transport);

    /// Stops the background readers (all-data, raw, interrupt-driven, in
    /// that order), closes the bus and deletes an owned Transport.
    ~BNO055();

    BNO055(BNO055&& other) noexcept;
    /// Releases this device's previous record first (its readers are stopped
    /// and its bus closed), then takes over the source's.
    BNO055& operator=(BNO055&& other) noexcept;

    BNO055(const BNO055&) = delete;
    BNO055& operator=(const BNO055&) = delete;

    /// The failure counters at one moment. Safe from any thread; never
    /// touches the bus.
    Diagnostics getDiagnostics() const;

    /// Install a log sink, replacing the previous one; an empty callable
    /// restores the default (one line per message on standard error).
    /// Install it before the device is used from more than one thread.
    void setLogger(Logger logger);

    /// The private state record (defined inside the library).
    struct Impl;

private:
    friend struct ImplAccess;
    std::unique_ptr<Impl> impl_;
};

} // namespace navletlib

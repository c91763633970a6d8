// SPDX-License-Identifier: MIT
// Opening and closing the bus: an I2C character device, a serial port, or
// the application's Transport.
#include "core/impl.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "bus/i2c.hpp"
#include "bus/open_failure.hpp"
#include "bus/uart_protocol.hpp"

namespace navletlib {

namespace {

/// Raw 8N1 at 9600 or 115200 baud, no flow control, non-canonical reads
/// that return what is there (VMIN 0) or after VTIME tenths.
void makeRaw(termios& tio, std::int32_t baudRate, double timeoutSec) {
    const speed_t speed = baudRate == 9600 ? B9600 : B115200;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Besides software flow control, every input translation goes: a
    // register value of 0x0D must not arrive as 0x0A, nor a break or parity
    // mark be inserted into the data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = uart::timeoutTenths(timeoutSec);
}

/// A path with a zero byte inside cannot reach the system unchanged: the
/// system would open the part before it, another device. It names none.
bool nameable(const std::string& path) noexcept {
    return path.find('\0') == std::string::npos;
}

}  // namespace

bool BNO055::Impl::transportOpen() const {
    const MutexLock lock(busMutex);
    return transport && fd == TRANSPORT_OPEN;
}

bool BNO055::Impl::open_i2c() {
    if (fd >= 0) {
        return true;
    }
    if (transport) {
        if (!transport->open()) {
            return false;
        }
        fd = TRANSPORT_OPEN;
        return true;
    }
    if (useUart) {
        // Close-on-exec: a program the application starts must not inherit
        // the bus and write to it.
        fd = nameable(uartDevice)
                 ? ::open(uartDevice.c_str(), O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC)
                 : (errno = ENOENT, -1);
        if (fd < 0) {
            const int error = errno;
            log(LogLevel::Error, "Failed to open UART port: " + uartDevice);
            log(LogLevel::Error, openFailureReason(BusKind::UART, uartDevice, error));
            return false;
        }
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) {
            closeBus();
            return false;
        }
        makeRaw(tio, baudRate, uartTimeoutSec);
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            closeBus();
            return false;
        }
        if (lowLatency) {
            serial_struct serial{};
            if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
                log(LogLevel::Warning,
                    "Failed to enable UART Low Latency mode (TIOCGSERIAL failed).");
                return true;
            }
            serial.flags |= ASYNC_LOW_LATENCY;
            (void)::ioctl(fd, TIOCSSERIAL, &serial);
            log(LogLevel::Info, "UART Low Latency mode enabled via TIOCSSERIAL.");
        }
        return true;
    }
    fd = nameable(i2cDevice) ? ::open(i2cDevice.c_str(), O_RDWR | O_CLOEXEC) : (errno = ENOENT, -1);
    if (fd < 0) {
        const int error = errno;
        log(LogLevel::Error, "Failed to open I2C device: " + i2cDevice);
        log(LogLevel::Error, openFailureReason(BusKind::I2C, i2cDevice, error));
        return false;
    }
    if (!i2c::bindAddress(fd, i2cAddress)) {
        log(LogLevel::Error, "Failed to set I2C slave address");
        closeBus();
        return false;
    }
    return true;
}

void BNO055::Impl::closeBus() noexcept {
    if (fd < 0) {
        return;
    }
    if (transport) {
        transport->close();
    } else {
        ::close(fd);
    }
    fd = -1;
}

}  // namespace navletlib

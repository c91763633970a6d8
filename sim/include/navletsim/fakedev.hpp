// SPDX-License-Identifier: MIT
// The fake device files: /dev/i2c-* paths and the sysfs GPIO tree served from
// virtual chips inside the test process. Link the navletsim_fakedev object
// library into a test program (or preload libnavletsim_preload.so) and the
// ordinary libc calls on registered paths reach the fakes; every other path
// goes to the real system untouched.
//
// An I2C path behaves as an i2c-dev character device: I2C_SLAVE binds an
// address, write(fd, {reg, data...}) writes registers, I2C_RDWR with a
// one-byte write then a read reads them, a wrong address is not acknowledged
// (EREMOTEIO); SMBus commands are not offered (EOPNOTSUPP). The GPIO tree
// (once enabled) offers export, unexport and
// gpioN/{direction,edge,value,active_low}; a value file reports POLLPRI|POLLERR
// once per injected edge its pin's edge setting asks for, until it is re-read
// from offset 0. stat, access, C and C++ streams and duplicated descriptors
// see the same files.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "navletsim/chip.hpp"

namespace navletsim::fakedev {

void registerI2c(const std::string& path, std::shared_ptr<VirtualChip> chip, std::uint8_t address);
void unregisterI2c(const std::string& path);
/// false: the device disappears (open fails with ENOENT, open descriptors
/// fail with ENODEV); true: it is back for new opens.
void setI2cPresent(const std::string& path, bool present);
/// Paces every transfer on the path at a bus clock of `hz` (100000 and
/// 400000 are the usual ones): 9 bit times per byte, the address byte of
/// each message included, and one each for the start, every repeated start
/// and the stop. 0 (the default) answers at once.
void setI2cBusClock(const std::string& path, unsigned hz);

/// Serve /sys/class/gpio from the fake (true) or the real system (false).
/// Either way the GPIO state and record start afresh.
void enableGpio(bool on);
/// A rising edge on a pin. As in the kernel, value files wake only when the
/// pin's direction is "in" and its edge is "rising" or "both" (the default
/// is "none").
void injectEdge(int pin);
/// A falling edge: wakes value files whose edge is "falling" or "both".
void injectFallingEdge(int pin);
/// Opens of paths ending in `suffix` fail with `error` (EACCES: a file the
/// user may not open).
void failGpioOpen(const std::string& suffix, int error = ENOENT);
/// Line `pin` goes away as when its GPIO chip is removed: it is no longer
/// exported, and its open value files wake poll at once, forever, with
/// POLLPRI|POLLERR while every read fails with ENODEV, as the kernel's do.
void vanishGpio(int pin);
void clearGpioFailures();
bool gpioExported(int pin);
/// How many times poll reported POLLPRI on the pin's value files.
int gpioWakes(int pin);

struct GpioWrite {
    std::string path;
    std::string text;
    bool operator==(const GpioWrite&) const = default;
};
/// Every GPIO path opened successfully, in order.
std::vector<std::string> gpioOpened();
/// Every text written to a GPIO file, in order.
std::vector<GpioWrite> gpioWrites();
void clearGpioRecord();

/// A GPIO character device at `path` ("/dev/gpiochip0"...) with a label and
/// one line per name, all inputs, low and free; it replaces one at that path
/// (whose open requests keep their lines). Unregistered /dev/gpiochip* paths
/// do not exist. The device answers GPIO_GET_CHIPINFO_IOCTL,
/// GPIO_V2_GET_LINEINFO_IOCTL and GPIO_V2_GET_LINE_IOCTL for one input line
/// (EBUSY while another request holds it); the request's descriptor reads
/// one struct gpio_v2_line_event per edge it asked for (time stamped on
/// CLOCK_MONOTONIC when the edge is injected), polls readable while events
/// wait, answers GPIO_V2_LINE_GET_VALUES_IOCTL, and releases the line when
/// its last duplicate is closed.
///
/// As in the kernel, the chip takes a range of sysfs GPIO numbers (the
/// lowest free one from 0, so the first chip's gpio17 is its line 17): a
/// line exported through /sys/class/gpio shows as used by "sysfs" and
/// refuses requests with EBUSY until it is unexported, and exporting a
/// line a request holds fails with EBUSY. Sysfs numbers no chip covers
/// stay free-standing.
void addGpioChip(const std::string& path, const std::string& label,
                 std::vector<std::string> lineNames);
/// The chip's first sysfs GPIO number (its `base`), or empty when there is
/// no chip at `path`.
std::optional<int> gpioChipBase(const std::string& path);
/// Removes the chip as the kernel does when its device goes away (a USB
/// expander unplugged): its path no longer exists, and the requests open on
/// its lines hang up (poll answers POLLHUP|POLLERR at once, forever; read
/// fails with ENODEV) until they are closed.
void removeGpioChip(const std::string& path);
/// Every open of the chip at `path` fails with `error` (EACCES: a chip the
/// user may not open); 0 lets them succeed again.
void setGpioChipOpenError(const std::string& path, int error);
/// `count` names: prefix + 0, prefix + 1... ("GPIO0" to "GPIO53").
std::vector<std::string> numberedLines(const std::string& prefix, unsigned count);
/// An edge on a line of a registered chip: the level follows, and a request
/// that asked for this edge gets an event. False when there is no such line.
bool injectLineEdge(const std::string& path, unsigned offset, bool rising = true);
/// The consumer of the request holding the line; empty when it is free (or
/// there is no such line).
std::optional<std::string> lineConsumer(const std::string& path, unsigned offset);
/// Holds a line as another program's request would, until releaseLine.
bool holdLine(const std::string& path, unsigned offset, const std::string& consumer);
void releaseLine(const std::string& path, unsigned offset);

/// Registers a GPIO chip for the lifetime of the object.
class GpioChipRegistration {
public:
    GpioChipRegistration(std::string path, const std::string& label,
                         std::vector<std::string> lineNames)
        : path_(std::move(path)) {
        addGpioChip(path_, label, std::move(lineNames));
    }
    ~GpioChipRegistration() { removeGpioChip(path_); }
    GpioChipRegistration(const GpioChipRegistration&) = delete;
    GpioChipRegistration& operator=(const GpioChipRegistration&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

/// Wires a virtual chip's INT pin to a line of a GPIO chip for the lifetime
/// of the object: every change of the pin is an edge on the line, and a
/// thread of its own wakes the chip at each of its samples, so that its
/// data-ready interrupts come on time without any transaction.
class IntWire {
public:
    IntWire(std::shared_ptr<VirtualChip> chip, std::string path, unsigned offset);
    ~IntWire();
    IntWire(const IntWire&) = delete;
    IntWire& operator=(const IntWire&) = delete;

private:
    struct Ticker;
    std::shared_ptr<VirtualChip> chip_;
    std::unique_ptr<Ticker> ticker_;
};

/// false (the default): unregistered /dev/i2c-* and /dev/gpiochip* paths do
/// not exist, so a test never reaches the host's devices. true: they reach
/// the real system, for a program that serves a few fake devices beside the
/// host's own.
void shareHostDevices(bool share);

/// Fake descriptors open right now (for leak checks).
int openFakeDescriptors();

/// Registers a chip for the lifetime of the object.
class I2cRegistration {
public:
    I2cRegistration(std::string path, std::shared_ptr<VirtualChip> chip, std::uint8_t address)
        : path_(std::move(path)) {
        registerI2c(path_, std::move(chip), address);
    }
    ~I2cRegistration() { unregisterI2c(path_); }
    I2cRegistration(const I2cRegistration&) = delete;
    I2cRegistration& operator=(const I2cRegistration&) = delete;
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

/// Enables the fake GPIO tree for the lifetime of the object.
class GpioSession {
public:
    GpioSession() { enableGpio(true); }
    ~GpioSession() { enableGpio(false); }
    GpioSession(const GpioSession&) = delete;
    GpioSession& operator=(const GpioSession&) = delete;
};

}  // namespace navletsim::fakedev

// SPDX-License-Identifier: MIT
// A device on the emulated I2C bus with the emulated sysfs GPIO tree on, for
// the interrupt-driven reader in GPIO mode: no reader ever reaches the host's
// /sys/class/gpio.
#pragma once

#include <memory>
#include <utility>

#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "rig.hpp"

namespace support {

struct GpioRig {
    explicit GpioRig(
        std::shared_ptr<navletsim::VirtualChip> chip = std::make_shared<navletsim::VirtualChip>())
        : rig(Bus::I2C, std::move(chip)) {}

    /// Declared first: the tree is on before the device exists and stays on
    /// until it is gone.
    navletsim::fakedev::GpioSession gpio;
    Rig rig;
};

}  // namespace support

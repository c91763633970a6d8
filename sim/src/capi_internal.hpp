// SPDX-License-Identifier: MIT
// The C handle of a chip, shared by the chip and device-file C functions.
#pragma once

#include <memory>

#include "navletsim/chip.hpp"
#include "navletsim/navletsim.h"

struct navletsim_chip {
    std::shared_ptr<navletsim::VirtualChip> chip;
};

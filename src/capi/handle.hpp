// SPDX-License-Identifier: MIT
// What a C handle points to: one heap-allocated device. Shared by the C
// interface and the library's own tests, which look inside a handle.
#pragma once

#include <utility>

#include "navlet.h"
#include "navletlib/bno055.hpp"

struct bno055_device {
    template <typename... Args>
    explicit bno055_device(Args&&... args) : device(std::forward<Args>(args)...) {}
    navletlib::BNO055 device;
};

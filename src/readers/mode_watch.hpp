// SPDX-License-Identifier: MIT
// A running reader's periodic check that the chip is still in the recorded
// mode (one register read about once a second).
#pragma once

#include <chrono>

#include "core/impl.hpp"

namespace navletlib::readers {

class ModeWatch {
public:
    /// Check when the period has passed since the previous check (or since
    /// the reader started).
    void tick(BNO055::Impl& impl) {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) {
            return;
        }
        impl.verifyChipMode();
        next_ = std::chrono::steady_clock::now() + reg::MODE_CHECK_PERIOD;
    }

private:
    std::chrono::steady_clock::time_point next_ =
        std::chrono::steady_clock::now() + reg::MODE_CHECK_PERIOD;
};

}  // namespace navletlib::readers

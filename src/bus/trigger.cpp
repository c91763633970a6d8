// SPDX-License-Identifier: MIT
// SYS_TRIGGER: the one register that holds both actions (reset, self-test,
// clearing the interrupt) and the clock source. Every write of it goes
// through here, so that no action loses the recorded clock.
#include "core/impl.hpp"

namespace navletlib {

std::uint8_t BNO055::Impl::sysTrigger(std::uint8_t action) const {
    return reg::sysTrigger(extCrystal, action);
}

bool BNO055::Impl::trigger(std::uint8_t action) {
    std::uint8_t value = 0;
    {
        const MutexLock lock(busMutex);
        value = sysTrigger(action);
    }
    return write8(reg::SYS_TRIGGER, value);
}

bool BNO055::Impl::triggerRaw(std::uint8_t action) {
    return write8_raw(reg::SYS_TRIGGER, sysTrigger(action));
}

}  // namespace navletlib

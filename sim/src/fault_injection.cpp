// SPDX-License-Identifier: MIT
// VirtualChip: injected faults.
#include "chip_state.hpp"

namespace navletsim {

// Lets a caller plan bus faults and freeze the outputs while the chip is in use. Each call takes
// the lock m_ and works on the state behind s_, whose schedule holds the queued faults and the
// timed windows.
void VirtualChip::injectFault(const Fault& fault) {
    std::lock_guard lock(m_);
    s_->faults.queue(fault);
}

void VirtualChip::failFor(std::chrono::milliseconds duration, Fault fault) {
    std::lock_guard lock(m_);
    s_->faults.window(Clock::now() + duration, std::move(fault));
}

void VirtualChip::clearFaults() {
    std::lock_guard lock(m_);
    s_->faults.clear();
}

void VirtualChip::setFaultSeed(std::uint64_t seed) {
    std::lock_guard lock(m_);
    s_->faults.seed(seed);
}

void VirtualChip::freezeOutputs() {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    // The state is settled at the same instant it is frozen at, so one clock reading serves both
    // steps.
    s_->settle(now);
    s_->freezeOutputs(now);
}

bool VirtualChip::outputsFrozen() const {
    std::lock_guard lock(m_);
    return s_->frozenOutputs.has_value();
}

std::size_t VirtualChip::pendingFaults() const {
    std::lock_guard lock(m_);
    return s_->faults.pending();
}

}  // namespace navletsim

// SPDX-License-Identifier: MIT
// VirtualChip: self-test, system status and error, the unique identifier.
#include "health.hpp"

#include "chip_state.hpp"

namespace navletsim {

// splitmix64: a well-spread 16 bytes from any seed, also from 0.
std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> uniqueIdFrom(std::uint64_t seed) noexcept {
    std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> id{};
    for (std::size_t half = 0; half < 2; ++half) {
        // The step is added before mixing, so the two halves come from different values even when
        // the seed is 0.
        seed += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // Lowest byte first: bits 0 to 7 of the first half become byte 0 of the identifier.
        for (std::size_t i = 0; i < 8; ++i)
            id[half * 8 + i] = static_cast<std::uint8_t>(z >> (8 * i));
    }
    return id;
}

// At power-on the result is there at once, without waiting for selfTestTime, and a self-test still
// running is dropped.
void VirtualChip::State::healthOnPowerOn() {
    p0[chipreg::ST_RESULT] = health.selfTestOutcome();
    health.selfTestEnd.reset();
}

// SYS_TRIGGER bit 0: the self-test runs in CONFIG only.
void VirtualChip::State::startSelfTest(Clock::time_point now) {
    if (effective != Mode::Config || switching) {
        violation(now, chipreg::SYS_TRIGGER, Direction::Write,
                  "self-test requested outside CONFIG mode");
        return;
    }
    // A second request during a self-test overwrites the end, so the wait starts again.
    health.selfTestEnd = now + health.selfTestTime;
}

void VirtualChip::State::settleSelfTest(Clock::time_point now) {
    // Until the end is reached ST_RESULT keeps its earlier value.
    if (health.selfTestEnd && now >= *health.selfTestEnd) {
        p0[chipreg::ST_RESULT] = health.selfTestOutcome();
        health.selfTestEnd.reset();
    }
}

std::uint8_t VirtualChip::State::systemStatus() const noexcept {
    // The order is the priority: an error hides everything else, and a running self-test is tested
    // before CONFIG, the mode it starts in, which would otherwise report idle.
    if (health.systemError != 0)
        return chipreg::STATUS_SYSTEM_ERROR;
    if (health.selfTestEnd)
        return chipreg::STATUS_SELF_TEST;
    if (effective == Mode::Config)
        return chipreg::STATUS_IDLE;
    return modes::sensorsOf(effective).fusion ? chipreg::STATUS_FUSION : chipreg::STATUS_NO_FUSION;
}

// Replaces the stored value v for the registers that are computed on reading; for the others v
// passes through unchanged.
std::uint8_t VirtualChip::State::healthRegister(std::uint8_t onPage, std::size_t r,
                                                std::uint8_t v) const {
    if (onPage == 0 && r == chipreg::SYS_STATUS)
        return systemStatus();
    if (onPage == 0 && r == chipreg::SYS_ERR)
        return health.systemError;
    if (onPage == 1 && r >= chipreg::P1_UNIQUE_ID &&
        r < chipreg::P1_UNIQUE_ID + chipreg::UNIQUE_ID_LEN)
        return uniqueIdFrom(health.uniqueSeed)[r - chipreg::P1_UNIQUE_ID];
    return v;
}

void VirtualChip::setSelfTestFailures(std::uint8_t mask) {
    std::lock_guard lock(m_);
    // Bits that belong to no self-test result are dropped. ST_RESULT itself changes only at the
    // next power-on or at the end of a self-test.
    s_->health.selfTestFailures = mask & chipreg::SELF_TEST_ALL_PASSED;
}

void VirtualChip::setSelfTestTime(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_);
    // A self-test already running keeps its end, which was fixed when it started.
    s_->health.selfTestTime = duration;
}

void VirtualChip::setSystemError(std::uint8_t code) {
    std::lock_guard lock(m_);
    s_->health.systemError = code;
}

void VirtualChip::setUniqueIdSeed(std::uint64_t seed) {
    std::lock_guard lock(m_);
    s_->health.uniqueSeed = seed;
}

std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> VirtualChip::uniqueId() const {
    std::lock_guard lock(m_);
    return uniqueIdFrom(s_->health.uniqueSeed);
}

}  // namespace navletsim

// SPDX-License-Identifier: MIT
// The chip's health and identity: the self-test and its result, the system
// error it reports, and the unique identifier on page 1.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "navletsim/chip.hpp"

namespace navletsim {

struct Health {
    std::uint64_t uniqueSeed = 0x6E61766C65743031ULL;  // every chip starts with the same
    std::uint8_t selfTestFailures = 0;
    std::uint8_t systemError = 0;
    std::chrono::milliseconds selfTestTime{100};
    std::optional<Clock::time_point> selfTestEnd;  // set while a self-test runs

    /// ST_RESULT of a self-test: every sensor passes but the failing ones.
    std::uint8_t selfTestOutcome() const noexcept {
        return static_cast<std::uint8_t>(chipreg::SELF_TEST_ALL_PASSED & ~selfTestFailures);
    }
};

/// The 16 bytes of the unique identifier a seed gives.
std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> uniqueIdFrom(std::uint64_t seed) noexcept;

}  // namespace navletsim

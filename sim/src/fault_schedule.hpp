// SPDX-License-Identifier: MIT
// The faults injected into a chip: queued ones that hit the next matching
// transactions, and windows that hit every matching transaction until they
// close; each may let its first matches through and hit at a rate, drawn
// from one seeded sequence that also places the corruption of a read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "draws.hpp"
#include "navletsim/chip.hpp"

namespace navletsim {

class FaultSchedule {
public:
    void queue(const Fault& fault);
    void window(Clock::time_point until, Fault fault);
    void clear() noexcept;
    /// Transactions the queued faults will still hit.
    std::size_t pending() const noexcept;
    /// The fault that hits a transaction now, counted off its queue entry.
    std::optional<Fault> take(Clock::time_point now, Bus bus, Direction dir, std::uint8_t reg);
    /// Spoils the `len` bytes a read returns as a corrupting fault says.
    void corrupt(const Fault& fault, std::uint8_t* bytes, std::size_t len) noexcept;
    /// Starts the sequence of draws again from `seed`.
    void seed(std::uint64_t seed) noexcept { draws_.reseed(seed); }

    static constexpr std::uint64_t DEFAULT_SEED = 0x6E61766C6574ULL;

private:
    /// Whether a matching fault hits this transaction: counts off its skip,
    /// then draws against its rate.
    bool hits(Fault& f) noexcept;

    Draws draws_{DEFAULT_SEED};
    std::deque<Fault> queue_;
    std::vector<std::pair<Clock::time_point, Fault>> windows_;
};

}  // namespace navletsim

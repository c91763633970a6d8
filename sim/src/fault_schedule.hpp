// The faults injected into a chip: queued ones that hit the next matching
// transactions, and windows that hit every matching transaction until they
// close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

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

private:
    std::deque<Fault> queue_;
    std::vector<std::pair<Clock::time_point, Fault>> windows_;
};

}  // namespace navletsim

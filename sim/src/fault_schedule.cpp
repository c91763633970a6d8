#include "fault_schedule.hpp"

namespace navletsim {

namespace {

bool matches(const Fault& f, Bus bus, Direction dir, std::uint8_t reg) {
    if (f.bus && *f.bus != bus)
        return false;
    if (f.reg && *f.reg != reg)
        return false;
    if (f.match == Match::Reads && dir != Direction::Read)
        return false;
    if (f.match == Match::Writes && dir != Direction::Write)
        return false;
    return true;
}

}  // namespace

void FaultSchedule::queue(const Fault& fault) {
    if (fault.count > 0)
        queue_.push_back(fault);
}

void FaultSchedule::window(Clock::time_point until, Fault fault) {
    windows_.emplace_back(until, std::move(fault));
}

void FaultSchedule::clear() noexcept {
    queue_.clear();
    windows_.clear();
}

std::size_t FaultSchedule::pending() const noexcept {
    std::size_t n = 0;
    for (const auto& f : queue_)
        n += static_cast<std::size_t>(f.count);
    return n;
}

std::optional<Fault> FaultSchedule::take(Clock::time_point now, Bus bus, Direction dir,
                                         std::uint8_t reg) {
    std::erase_if(windows_, [now](const auto& w) { return w.first <= now; });
    for (const auto& [until, f] : windows_) {
        if (matches(f, bus, dir, reg))
            return f;
    }
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (!matches(*it, bus, dir, reg))
            continue;
        Fault f = *it;
        if (--it->count <= 0)
            queue_.erase(it);
        return f;
    }
    return std::nullopt;
}

}  // namespace navletsim

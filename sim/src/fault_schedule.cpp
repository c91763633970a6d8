// SPDX-License-Identifier: MIT
#include "fault_schedule.hpp"

#include <algorithm>

namespace navletsim {

namespace {

// Picks the fault that hits a bus transaction and spoils the bytes of a read. take() asks
// matches(), which changes nothing, and then hits(), which spends a skip or a draw, so only
// matching transactions count against a fault. Rates and the placing of corruption share one
// sequence of draws, so a repeated run needs the same calls in the same order.
bool matches(const Fault& f, Bus bus, Direction dir, std::uint8_t reg) {
    if (f.corrupts() && dir != Direction::Read)
        return false;  // corruption is of the bytes a read returns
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
    // No count here is zero or below: queue() refuses such faults and take() erases an entry when
    // its count runs out.
    for (const auto& f : queue_)
        n += static_cast<std::size_t>(f.count);
    return n;
}

bool FaultSchedule::hits(Fault& f) noexcept {
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    // A rate of 1 or more hits without drawing, so a certain fault does not shift the sequence for
    // the others.
    return f.rate >= 1 || draws_.uniform() < f.rate;
}

std::optional<Fault> FaultSchedule::take(Clock::time_point now, Bus bus, Direction dir,
                                         std::uint8_t reg) {
    // A window is already closed at the very instant it ends.
    std::erase_if(windows_, [now](const auto& w) { return w.first <= now; });
    // Windows go before the queue, so a transaction hit by a window leaves the queued counts as
    // they were.
    for (auto& [until, f] : windows_) {
        if (matches(f, bus, dir, reg) && hits(f))
            return f;
    }
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (!matches(*it, bus, dir, reg) || !hits(*it))
            continue;
        // Copied before the entry may be erased; the copy still holds the count from before this
        // hit.
        Fault f = *it;
        if (--it->count <= 0)
            queue_.erase(it);
        return f;
    }
    return std::nullopt;
}

}  // namespace navletsim

namespace navletsim {

void FaultSchedule::corrupt(const Fault& f, std::uint8_t* bytes, std::size_t len) noexcept {
    if (len == 0 || !f.corrupts())
        return;
    // A position past the end lands on the last byte: byte 9 of a 4-byte read becomes 3. Only a
    // fault without a position costs a draw.
    const std::size_t at =
        f.byte ? std::min(*f.byte, len - 1) : static_cast<std::size_t>(draws_.below(len));
    switch (f.kind) {
        case FaultKind::BitSeven:
            bytes[at] ^= 0x80;
            break;
        case FaultKind::FirstByte:
            // Any other value: a non-zero pattern over the first byte.
            bytes[0] ^= static_cast<std::uint8_t>(1 + draws_.below(0xFF));
            break;
        case FaultKind::AllOnes:
            bytes[at] = 0xFF;
            break;
        case FaultKind::SlipRight: {
            // From the first byte, 01 80 becomes 80 C0: the idle 1 enters at the top and each
            // byte's lowest bit moves into the next.
            unsigned carry = 1;  // the line idles high
            for (std::size_t i = at; i < len; ++i) {
                const unsigned out = bytes[i] & 1U;
                bytes[i] = static_cast<std::uint8_t>((bytes[i] >> 1) | (carry << 7));
                carry = out;
            }
            break;
        }
        case FaultKind::SlipLeft: {
            // Each byte takes the top bit of the byte after it; the last a 1.
            for (std::size_t i = at; i < len; ++i) {
                // The next byte is read before its own turn to shift, so 01 80 becomes 03 01.
                const unsigned in = i + 1 < len ? (bytes[i + 1] >> 7) & 1U : 1U;
                bytes[i] = static_cast<std::uint8_t>((bytes[i] << 1) | in);
            }
            break;
        }
        case FaultKind::RandomBit:
            bytes[at] ^= static_cast<std::uint8_t>(1U << draws_.below(8));
            break;
        default:
            break;
    }
}

}  // namespace navletsim

// SPDX-License-Identifier: MIT
// VirtualChip: the bounded log of transactions and the violations of the
// chip's rules.
#include "chip_state.hpp"

namespace navletsim {

// Keeps the chip's transaction log and its list of rule violations, and hands both out as copies.
// violation() stamps each entry with the page selected at that moment and takes no lock itself,
// while the public methods hold m_ around their access to s_. Capacity changes and clearLog()
// treat the two logs as a pair.
void VirtualChip::State::violation(Clock::time_point now, std::uint8_t reg, Direction dir,
                                   std::string what) {
    violations.push({now, page, reg, dir, std::move(what)});
}

std::vector<LogEntry> VirtualChip::log() const {
    std::lock_guard lock(m_);
    return s_->log.toVector();
}

void VirtualChip::setLogCapacity(std::size_t entries) {
    std::lock_guard lock(m_);
    s_->log.setCapacity(entries);
    s_->violations.setCapacity(entries);
}

std::size_t VirtualChip::logCapacity() const {
    std::lock_guard lock(m_);
    return s_->log.capacity();
}

std::size_t VirtualChip::logDropped() const {
    std::lock_guard lock(m_);
    return s_->log.dropped();
}

std::size_t VirtualChip::logSize() const {
    std::lock_guard lock(m_);
    return s_->log.size();
}

std::vector<WriteRow> VirtualChip::writes() const {
    std::lock_guard lock(m_);
    std::vector<WriteRow> rows;
    for (const auto& e : s_->log) {
        // Reads are skipped, and so are writes with another outcome; an ignored write stays in,
        // told apart by its outcome.
        if (e.dir == Direction::Write &&
            (e.outcome == Outcome::Ok || e.outcome == Outcome::Ignored))
            rows.push_back({e.time, e.page, e.reg, e.bytes, e.outcome});
    }
    return rows;
}

std::vector<Violation> VirtualChip::violations() const {
    std::lock_guard lock(m_);
    return s_->violations.toVector();
}

void VirtualChip::clearLog() {
    std::lock_guard lock(m_);
    s_->log.clear();
    s_->violations.clear();
}

// Unlike clearLog(), this leaves the violations in place, so they can still be checked after the
// log is taken.
std::vector<LogEntry> VirtualChip::takeLog() {
    std::lock_guard lock(m_);
    return s_->log.take();
}

}  // namespace navletsim

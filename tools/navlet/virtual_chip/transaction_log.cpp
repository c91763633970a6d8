// SPDX-License-Identifier: MIT
#include "transaction_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace navlet::cli {

namespace {

// Writes the virtual chip's transactions, and the events of its serial line if one is given, to a
// file as lines of text. open() comes first: it claims the target, writes the heading and fixes
// the origin of the printed times. Each drain() then empties the logs, notes how many entries were
// lost since the last call and merges both logs by time through formatTransaction() and
// formatLineEvent().
const char* busName(navletsim::Bus bus) {
    switch (bus) {
        case navletsim::Bus::I2C:
            return "I2C";
        case navletsim::Bus::UART:
            return "UART";
        case navletsim::Bus::Transport:
            break;
    }
    return "Transport";
}

// A new enumerator needs its own case, or it will be printed as "ok".
const char* outcomeName(navletsim::Outcome outcome) {
    switch (outcome) {
        case navletsim::Outcome::Ignored:
            return "ignored";
        case navletsim::Outcome::Fault:
            return "fault";
        case navletsim::Outcome::NotAnswering:
            return "no-answer";
        case navletsim::Outcome::Ok:
            break;
    }
    return "ok";
}

// The words begin with a space because they are appended right after the closing bracket.
const char* unusedName(navletsim::LineEvent::Unused why) {
    switch (why) {
        case navletsim::LineEvent::Unused::Stray:
            return " stray";
        case navletsim::LineEvent::Unused::Incomplete:
            return " incomplete";
        case navletsim::LineEvent::Unused::Unheard:
            return " unheard";
        case navletsim::LineEvent::Unused::None:
            break;
    }
    return "";
}

const char* kindName(navletsim::LineEvent::Kind kind) {
    switch (kind) {
        case navletsim::LineEvent::Kind::Injected:
            return "injected";
        case navletsim::LineEvent::Kind::Unused:
            return "unused";
        case navletsim::LineEvent::Kind::Answer:
            break;
    }
    return "answer";
}

void appendBytes(std::string& line, const std::vector<std::uint8_t>& bytes) {
    line += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Holds the longest piece: a space, two digits and the terminating null. The bytes 0x35
        // and 0x01 become "[35 01]", no bytes "[]".
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X",
                      static_cast<unsigned>(bytes[i]));
        line += byte;
    }
    line += ']';
}

}  // namespace

std::string formatLineEvent(const navletsim::LineEvent& e, navletsim::Clock::time_point origin) {
    char head[64];
    // Fractional milliseconds, negative for an event before origin.
    const double ms = std::chrono::duration<double, std::milli>(e.time - origin).count();
    std::snprintf(head, sizeof head, "%10.3f UART %s ", ms, kindName(e.kind));
    std::string line = head;
    appendBytes(line, e.bytes);
    line += unusedName(e.unused);
    return line;
}

std::string formatTransaction(const navletsim::LogEntry& e, navletsim::Clock::time_point origin) {
    char head[96];
    const double ms = std::chrono::duration<double, std::milli>(e.time - origin).count();
    // A two-byte I2C read at register 0x35 of page 0, 12.5 ms after origin, gives "12.500 I2C R p0
    // 0x35 2 [01 02] ok", with the time padded to ten columns.
    std::snprintf(head, sizeof head, "%10.3f %s %c p%u 0x%02X %zu [", ms, busName(e.bus),
                  e.dir == navletsim::Direction::Read ? 'R' : 'W', static_cast<unsigned>(e.page),
                  static_cast<unsigned>(e.reg), e.length);
    std::string line = head;
    line.pop_back();  // the bracket appendBytes opens
    appendBytes(line, e.bytes);
    line += ' ';
    line += outcomeName(e.outcome);
    if (e.inModeSwitch)
        line += " during-mode-switch";
    return line;
}

// fclose() writes out what is still buffered and closes the duplicate descriptor made in open().
TransactionLog::~TransactionLog() {
    if (file_ != nullptr)
        std::fclose(file_);
}

std::string TransactionLog::open(const std::string& path, navletsim::Clock::time_point origin) {
    if (std::string why = target_.create(path); !why.empty())
        return why;
    // Must come before the heading is written. An empty start or one equal to the heading is
    // accepted.
    if (const std::string there = target_.oldStart(kHeading.size());
        !there.empty() && there != kHeading)
        return "it holds something else than a transaction log (kept; give a new name)";
    // The stream's own descriptor, sharing the lock; it waits for a slow
    // reader of a FIFO.
    const int fd = ::fcntl(target_.fd(), F_DUPFD_CLOEXEC, 0);
    // Both descriptors share their status flags, so target_.fd() becomes blocking too.
    if (fd >= 0)
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Unlike fopen(), fdopen() with "w" does not truncate the file. On success the stream owns fd.
    file_ = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (file_ == nullptr) {
        // Saved first, since close() may change errno.
        const std::string why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return why;
    }
    std::fwrite(kHeading.data(), 1, kHeading.size(), file_);
    // Flushing now reports a failed write, such as on a full disk, before the target is put in
    // place.
    if (std::fflush(file_) != 0)
        return std::strerror(errno);
    origin_ = origin;
    return target_.putInPlace();
}

void TransactionLog::drain(navletsim::VirtualChip& chip, navletsim::UartResponder* line) {
    if (file_ == nullptr)
        return;
    const auto entries = chip.takeLog();
    const std::size_t dropped = chip.logDropped();
    // The counter is a running total: after 5 and then 8 dropped, the second call reports 3.
    if (dropped > dropped_) {
        std::fprintf(file_, "(%zu transactions not logged: the log was full)\n",
                     dropped - dropped_);
        dropped_ = dropped;
    }
    std::vector<navletsim::LineEvent> events;
    if (line != nullptr) {
        events = line->takeLineLog();
        const std::size_t lost = line->lineLogDropped();
        if (lost > lineDropped_) {
            std::fprintf(file_, "(%zu line events not logged: the log was full)\n",
                         lost - lineDropped_);
            lineDropped_ = lost;
        }
    }
    // Both in the order they happened: each log is in order already.
    auto e = entries.begin();
    auto l = events.begin();
    // At equal times the transaction goes first. Transactions at 1 and 4 ms and line events at 1
    // and 2 ms come out as transaction 1, events 1 and 2, transaction 4.
    while (e != entries.end() || l != events.end()) {
        if (l == events.end() || (e != entries.end() && e->time <= l->time))
            std::fprintf(file_, "%s\n", formatTransaction(*e++, origin_).c_str());
        else
            std::fprintf(file_, "%s\n", formatLineEvent(*l++, origin_).c_str());
    }
    // Lets a reader of the file see these lines now, not when the buffer fills.
    std::fflush(file_);
}

}  // namespace navlet::cli

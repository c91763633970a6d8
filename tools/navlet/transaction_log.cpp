/*
 * Turns the virtual chip's logged transactions into text lines and appends them to a file. After
 * open() has set the file and the time origin, each drain() takes the entries gathered so far,
 * formats them one by one and flushes. Without an open file drain() returns at once and leaves the
 * chip's log alone. The destructor closes the file.
 */
#include "transaction_log.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace navlet::cli {

namespace {

// With no default label, compilers can warn about an enumerator added later; any value not named
// falls to the last return.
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

}  // namespace

std::string formatTransaction(const navletsim::LogEntry& e, navletsim::Clock::time_point origin) {
    char head[96];
    // Milliseconds since `origin`, with fractions: an entry 12345 microseconds after it prints as
    // 12.345.
    const double ms = std::chrono::duration<double, std::milli>(e.time - origin).count();
    std::snprintf(head, sizeof head, "%10.3f %s %c p%u 0x%02X %zu [", ms, busName(e.bus),
                  e.dir == navletsim::Direction::Read ? 'R' : 'W', static_cast<unsigned>(e.page),
                  static_cast<unsigned>(e.reg), e.length);
    std::string line = head;
    for (std::size_t i = 0; i < e.bytes.size(); ++i) {
        // Room for a space, two hex digits and the terminating NUL.
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X",
                      static_cast<unsigned>(e.bytes[i]));
        line += byte;
    }
    line += "] ";
    line += outcomeName(e.outcome);
    if (e.inModeSwitch)
        line += " during-mode-switch";
    return line;
}

TransactionLog::~TransactionLog() {
    if (file_ != nullptr)
        std::fclose(file_);
}

std::string TransactionLog::open(const std::string& path, navletsim::Clock::time_point origin) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
        return std::strerror(errno);
    origin_ = origin;
    return {};
}

void TransactionLog::drain(navletsim::VirtualChip& chip) {
    if (file_ == nullptr)
        return;
    const auto entries = chip.takeLog();
    const std::size_t dropped = chip.logDropped();
    // The chip's count is a running total, so only the growth is reported: 5 before and 8 now
    // gives a line for 3.
    if (dropped > dropped_) {
        std::fprintf(file_, "(%zu transactions not logged: the log was full)\n",
                     dropped - dropped_);
        dropped_ = dropped;
    }
    for (const auto& e : entries)
        std::fprintf(file_, "%s\n", formatTransaction(e, origin_).c_str());
    std::fflush(file_);
}

}  // namespace navlet::cli

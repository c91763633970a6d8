// navlet sim --log FILE: the virtual chip's transactions, one line each.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "navletsim/chip.hpp"

namespace navlet::cli {

class TransactionLog {
public:
    TransactionLog() = default;
    TransactionLog(const TransactionLog&) = delete;
    TransactionLog& operator=(const TransactionLog&) = delete;
    ~TransactionLog();

    /// Opens (truncates) `path`; the reason on failure, empty on success.
    std::string open(const std::string& path, navletsim::Clock::time_point origin);
    bool isOpen() const noexcept { return file_ != nullptr; }

    /// Writes what the chip logged since the last call, with a line for
    /// transactions its bounded log had to let go in between.
    void drain(navletsim::VirtualChip& chip);

private:
    std::FILE* file_ = nullptr;
    navletsim::Clock::time_point origin_{};
    std::size_t dropped_ = 0;
};

/// One transaction as a line (without the newline), e.g.
/// "  12.345 UART W p0 0x3D 1 [0C] ok".
std::string formatTransaction(const navletsim::LogEntry& e, navletsim::Clock::time_point origin);

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
// navlet sim --log FILE: the virtual chip's transactions, one line each.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "file_in_place.hpp"

#include "navletsim/chip.hpp"
#include "navletsim/uart_responder.hpp"

namespace navlet::cli {

class TransactionLog {
public:
    TransactionLog() = default;
    TransactionLog(const TransactionLog&) = delete;
    TransactionLog& operator=(const TransactionLog&) = delete;
    ~TransactionLog();

    /// Starts the log in `path`, a new file or one that holds a log
    /// (kHeading) already; anything else there is kept and the log refused.
    /// Written as FileInPlace writes. The reason on failure, empty on success.
    std::string open(const std::string& path, navletsim::Clock::time_point origin);
    bool isOpen() const noexcept { return file_ != nullptr; }

    /// Writes what the chip logged since the last call and, with `line`,
    /// what it answered on the line and could not use, in the order they
    /// happened, with a line for what the bounded logs had to let go.
    void drain(navletsim::VirtualChip& chip, navletsim::UartResponder* line = nullptr);

    /// The first line of every log.
    static constexpr std::string_view kHeading = "# navlet sim transaction log\n";

private:
    FileInPlace target_;
    std::FILE* file_ = nullptr;
    navletsim::Clock::time_point origin_{};
    std::size_t dropped_ = 0;
    std::size_t lineDropped_ = 0;
};

/// One transaction as a line (without the newline), e.g.
/// "  12.345 UART W p0 0x3D 1 [0C] ok".
std::string formatTransaction(const navletsim::LogEntry& e, navletsim::Clock::time_point origin);

/// One line event as a line (without the newline), e.g.
/// "  12.345 UART answer [EE 0A]" or "  12.300 UART unused [55 00] stray".
std::string formatLineEvent(const navletsim::LineEvent& e, navletsim::Clock::time_point origin);

}  // namespace navlet::cli

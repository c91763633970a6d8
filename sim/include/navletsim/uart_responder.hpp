// SPDX-License-Identifier: MIT
// UartResponder: a pseudo-terminal that speaks the chip's UART register
// protocol. The host opens slavePath() exactly as a serial port.
//
// Frames: write AA 00 r n data.. -> EE 01 (or EE status); read AA 01 r n ->
// BB n data.. (or EE status). Injected faults of the chip (FaultKind) decide
// how an answer goes wrong. The chip's own status answers:
//   EE 09  a read or write of length 0
//   EE 08  a read or write longer than 128 bytes
//   EE 06  bytes where a start byte belongs (one answer per run of them,
//          which is dropped)
//   EE 05  a write that reaches a read-only register
//   EE 04  a write that reaches an address the register map lacks
//   EE 0A  a frame whose next byte is more than `charTimeout` late
// (VirtualChip's Refusal tells which registers are read-only or missing.)
// Answers leave one after the other: with a line rate set, each is due a
// line time (its request and answer bytes) after its request arrived or the
// answer before it went, whichever is later.
//
// Line settings: like a chip that cannot understand a host talking at
// another rate or framing, the responder answers only while the terminal is
// set raw (no echo, no canonical or signal processing, no output processing,
// no software flow control or character translation) and 8N1, and, with a
// line rate set, at that rate in both directions. Bytes sent otherwise go
// unanswered and are counted as unheard.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navletsim/chip.hpp"
#include "navletsim/ring.hpp"

namespace navletsim {

/// Something the chip did on the line besides a register transaction: each
/// answer it sent, and the bytes it received but could not use.
struct LineEvent {
    enum class Kind : std::uint8_t {
        Answer,    ///< an answer to a request or to bytes it could not use (EE 06, EE 0A)
        Injected,  ///< bytes sent by UartResponder::inject
        Unused,    ///< received bytes that made no request
    };
    /// Why received bytes went unused.
    enum class Unused : std::uint8_t {
        None,
        Stray,       ///< where a start byte belonged
        Incomplete,  ///< a request left incomplete for the character time-out
        Unheard,     ///< sent while the host's terminal did not match the line
    };
    std::chrono::steady_clock::time_point time;
    Kind kind = Kind::Answer;
    Unused unused = Unused::None;
    std::vector<std::uint8_t> bytes;
};

struct UartOptions {
    /// Line rate to model (10 bits per byte, request and answer); 0 answers at once.
    unsigned baud = 0;
    /// The longest gap between two bytes of one request; the chip gives up
    /// on a request after about 30 ms and answers EE 0A.
    std::chrono::milliseconds charTimeout{30};
    /// Answer only a host whose terminal matches the line (see above).
    bool checkLine = true;
    /// Most bytes kept of each of receivedBytes() and sentBytes(); the oldest make way.
    std::size_t recordBytes = std::size_t{1} << 20;
    /// Most line events kept for takeLineLog(); the oldest make way. 0 keeps none.
    std::size_t lineLogEntries = 0;
};

class UartResponder {
public:
    explicit UartResponder(std::shared_ptr<VirtualChip> chip, UartOptions options = {});
    ~UartResponder();
    UartResponder(const UartResponder&) = delete;
    UartResponder& operator=(const UartResponder&) = delete;

    /// Path of the terminal the host opens.
    const std::string& slavePath() const noexcept { return slavePath_; }

    /// The bytes the host has sent (the newest `recordBytes` of them).
    std::vector<std::uint8_t> receivedBytes() const;
    /// The bytes sent to the host, answers and injected bytes (the newest `recordBytes`).
    std::vector<std::uint8_t> sentBytes() const;
    void clearRecorded();
    /// Complete request frames seen.
    std::size_t frames() const;
    /// Bytes dropped while looking for a start byte.
    std::size_t strayBytes() const;
    /// Bytes that arrived while the terminal did not match the line.
    std::size_t unheardBytes() const;
    /// Requests given up on for a gap longer than the character time-out.
    std::size_t charTimeouts() const;

    /// The line events so far (at most `lineLogEntries` of them), emptied
    /// in the same step.
    std::vector<LineEvent> takeLineLog();
    /// Line events that made way or went unkept since the responder started.
    std::size_t lineLogDropped() const;

    /// Sends bytes to the host now, outside any exchange.
    void inject(const std::vector<std::uint8_t>& bytes);
    /// Bytes sent to the host that it has not read yet.
    std::size_t pendingToHost() const;

    /// The port goes away: the host's descriptor sees a hang-up and the path
    /// disappears. Irreversible for this responder.
    void unplug();

    const std::shared_ptr<VirtualChip>& chip() const noexcept { return chip_; }

private:
    void run();
    void takeFrames(std::vector<std::uint8_t>& pending);
    bool dropStrayRun(std::vector<std::uint8_t>& pending);
    void handleFrame(const std::vector<std::uint8_t>& frame);
    void handleWrite(const std::vector<std::uint8_t>& frame);
    void handleRead(const std::vector<std::uint8_t>& frame);
    bool lineMatches() const;
    void deliver(std::vector<std::uint8_t> answer, const Reply& reply, std::size_t requestLen);
    bool sendRaw(const std::uint8_t* data, std::size_t len);
    void note(LineEvent::Kind kind, LineEvent::Unused why, const std::uint8_t* data,
              std::size_t len);
    bool pause(std::chrono::nanoseconds d);
    void stop();

    std::shared_ptr<VirtualChip> chip_;
    UartOptions options_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal survives the host closing its end
    int wake_ = -1;
    std::string slavePath_;

    mutable std::mutex m_;
    std::mutex sendMutex_;
    Ring<std::uint8_t> received_;
    Ring<std::uint8_t> sent_;
    std::size_t frames_ = 0;
    std::size_t stray_ = 0;
    std::size_t unheard_ = 0;
    std::size_t charTimeouts_ = 0;
    Ring<LineEvent> lineLog_;
    bool unplugged_ = false;
    std::chrono::steady_clock::time_point
        arrived_{};  // last byte of the frame being answered (responder thread)
    std::chrono::steady_clock::time_point
        lineFree_{};  // the paced answer before it is out (responder thread)

    std::thread thread_;
};

}  // namespace navletsim

// UartResponder: a pseudo-terminal that speaks the chip's UART register
// protocol. The host opens slavePath() exactly as a serial port.
//
// Frames: write AA 00 r n data.. -> EE 01 (or EE status); read AA 01 r n ->
// BB n data.. (or EE status). Injected faults of the chip (FaultKind) decide
// how an answer goes wrong; bytes that precede a start byte are dropped; a
// frame left incomplete for `charTimeout` is answered with EE 0A.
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

namespace navletsim {

struct UartOptions {
    /// Line rate to model (10 bits per byte, request and answer); 0 answers at once.
    unsigned baud = 0;
    std::chrono::milliseconds charTimeout{100};
};

class UartResponder {
public:
    explicit UartResponder(std::shared_ptr<VirtualChip> chip, UartOptions options = {});
    ~UartResponder();
    UartResponder(const UartResponder&) = delete;
    UartResponder& operator=(const UartResponder&) = delete;

    /// Path of the terminal the host opens.
    const std::string& slavePath() const noexcept { return slavePath_; }

    /// Every byte the host has sent so far.
    std::vector<std::uint8_t> receivedBytes() const;
    /// Every byte sent to the host so far (answers and injected bytes).
    std::vector<std::uint8_t> sentBytes() const;
    void clearRecorded();
    /// Complete request frames seen.
    std::size_t frames() const;
    /// Bytes dropped while looking for a start byte.
    std::size_t strayBytes() const;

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
    void handleFrame(const std::vector<std::uint8_t>& frame);
    void deliver(std::vector<std::uint8_t> answer, const Reply& reply, std::size_t requestLen);
    bool sendRaw(const std::uint8_t* data, std::size_t len);
    bool pause(std::chrono::nanoseconds d);
    void stop();

    std::shared_ptr<VirtualChip> chip_;
    UartOptions options_;
    int master_ = -1;
    int slave_ = -1; // kept open so the terminal survives the host closing its end
    int wake_ = -1;
    std::string slavePath_;

    mutable std::mutex m_;
    std::mutex sendMutex_;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> sent_;
    std::size_t frames_ = 0;
    std::size_t stray_ = 0;
    bool unplugged_ = false;
    std::chrono::steady_clock::time_point arrived_{}; // last byte of the frame being answered (responder thread)

    std::thread thread_;
};

} // namespace navletsim

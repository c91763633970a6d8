// SPDX-License-Identifier: MIT
// SimTransport: the library's Transport interface over a VirtualChip, in process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "navletlib/transport.hpp"
#include "navletsim/chip.hpp"

namespace navletsim {

/// Counters and switches of one SimTransport. They live on after the library
/// has destroyed the transport it owns, so a test keeps a shared_ptr to them.
struct TransportProbe {
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> operations{0};        ///< register operations called
    std::atomic<int> closedOperations{0};  ///< register operations called while closed
    std::atomic<bool> destroyed{false};
    std::atomic<bool> present{true};  ///< false: open fails and every operation fails
    std::atomic<int> failOpens{0};    ///< the next this many opens fail
    /// Offer the chip's INT pin as the Transport's interrupt source (off by
    /// default, so that a device on it keeps the readers' timed mode).
    std::atomic<bool> interrupts{false};
    std::atomic<bool> interruptLost{false};  ///< every wait answers Failed
};

class SimTransport final : public navletlib::Transport {
public:
    explicit SimTransport(std::shared_ptr<VirtualChip> chip, std::string name = "sim");
    ~SimTransport() override;
    SimTransport(const SimTransport&) = delete;
    SimTransport& operator=(const SimTransport&) = delete;

    bool open() override;
    void close() override;
    std::string_view name() const noexcept override;
    bool write8(std::uint8_t reg, std::uint8_t value) override;
    bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) override;
    bool read8(std::uint8_t reg, std::uint8_t& value) override;
    bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) override;

    /// The chip's INT pin as the Transport's interrupt source: a rising
    /// edge is the pin seen high after it was seen low (a pin already high
    /// at the first wait is no edge, as on a GPIO line). The wait keeps the
    /// chip's time running (its data-ready and motion interrupts come on
    /// time without transactions) and sees the pin after every write that
    /// passes, so a clear (RST_INT) re-arms it. Unsupported unless the
    /// probe's `interrupts` offers it; Failed while its `interruptLost` is set.
    InterruptWait waitForInterrupt(std::chrono::milliseconds timeout) override;
    void cancelInterruptWait() noexcept override;

    const std::shared_ptr<TransportProbe>& probe() const noexcept { return probe_; }
    const std::shared_ptr<VirtualChip>& chip() const noexcept { return chip_; }
    bool isOpen() const noexcept { return open_; }

private:
    bool usable();
    bool finish(const Reply& reply);

    std::shared_ptr<VirtualChip> chip_;
    std::shared_ptr<TransportProbe> probe_;
    std::string name_;
    std::atomic<bool> open_{false};

    /// The pin's level as last seen (under pinM_): low arms the next edge.
    void seePin(bool high);
    std::mutex pinM_;
    std::condition_variable pinCv_;
    bool armed_ = false;      // seen low since the last edge
    bool cancelled_ = false;  // a stop's wake-up not yet taken by a wait
};

}  // namespace navletsim

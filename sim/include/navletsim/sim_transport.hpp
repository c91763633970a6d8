// SimTransport: the library's Transport interface over a VirtualChip, in process.
#pragma once

#include <atomic>
#include <memory>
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
};

}  // namespace navletsim

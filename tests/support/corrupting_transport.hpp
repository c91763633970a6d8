// SPDX-License-Identifier: MIT
// A Transport that corrupts the data of some of its burst reads the ways a
// stretched I2C clock does, around another Transport (a SimTransport), and
// keeps what the chip sent and what was delivered of the last read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "navletlib/transport.hpp"

namespace support {

enum class Corruption : std::uint8_t {
    Bit7,        ///< bit 7 of one byte flipped
    FirstByte,   ///< the first byte of the read replaced
    Byte0xFF,    ///< one byte read as 0xFF
    SlippedBit,  ///< from one byte on, the rest of the read slipped by one bit
    RandomBit,   ///< one random bit flipped
};

inline constexpr std::array<Corruption, 5> kCorruptions{
    Corruption::Bit7, Corruption::FirstByte, Corruption::Byte0xFF, Corruption::SlippedBit,
    Corruption::RandomBit};

inline std::string_view corruptionName(Corruption c) {
    switch (c) {
        case Corruption::Bit7:
            return "bit7";
        case Corruption::FirstByte:
            return "first-byte";
        case Corruption::Byte0xFF:
            return "byte-0xff";
        case Corruption::SlippedBit:
            return "slipped-bit";
        case Corruption::RandomBit:
            return "random-bit";
    }
    return "?";
}

/// Changes `bytes` in the way of `kind`, with random choices from `rng`;
/// false when the bytes happened to stay as they were.
inline bool corrupt(Corruption kind, std::uint8_t* bytes, std::size_t len, std::mt19937& rng) {
    std::vector<std::uint8_t> before(bytes, bytes + len);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    switch (kind) {
        case Corruption::Bit7:
            bytes[pick(len)] ^= 0x80;
            break;
        case Corruption::FirstByte:
            bytes[0] = static_cast<std::uint8_t>(bytes[0] ^ (1 + pick(255)));
            break;
        case Corruption::Byte0xFF:
            bytes[pick(len)] = 0xFF;
            break;
        case Corruption::SlippedBit: {
            const std::size_t from = pick(len);
            std::uint8_t carry = from == 0 ? 1 : before[from - 1];
            for (std::size_t i = from; i < len; ++i) {
                bytes[i] = static_cast<std::uint8_t>((before[i] >> 1) | ((carry & 1) << 7));
                carry = before[i];
            }
            break;
        }
        case Corruption::RandomBit:
            bytes[pick(len)] ^= static_cast<std::uint8_t>(1u << pick(8));
            break;
    }
    return std::memcmp(before.data(), bytes, len) != 0;
}

/// What a CorruptingTransport did, shared with the test (it lives on after
/// the device destroyed the transport).
struct CorruptionLog {
    std::mutex m;
    std::vector<std::uint8_t> sent;       ///< the last burst read as the chip sent it
    std::vector<std::uint8_t> delivered;  ///< and as it was delivered
    std::atomic<int> reads{0};            ///< burst reads
    std::atomic<int> corrupted{0};        ///< burst reads whose data was changed
    std::atomic<double> rate{0};          ///< share of burst reads to corrupt
};

class CorruptingTransport final : public navletlib::Transport {
public:
    CorruptingTransport(std::unique_ptr<navletlib::Transport> inner, Corruption kind,
                        std::uint32_t seed)
        : inner_(std::move(inner)),
          kind_(kind),
          rng_(seed),
          log_(std::make_shared<CorruptionLog>()) {}

    const std::shared_ptr<CorruptionLog>& log() const { return log_; }

    bool open() override { return inner_->open(); }
    void close() override { inner_->close(); }
    std::string_view name() const noexcept override { return inner_->name(); }
    bool write8(std::uint8_t reg, std::uint8_t value) override {
        return inner_->write8(reg, value);
    }
    bool writeLen(std::uint8_t reg, const std::uint8_t* data, std::uint8_t len) override {
        return inner_->writeLen(reg, data, len);
    }
    bool read8(std::uint8_t reg, std::uint8_t& value) override { return inner_->read8(reg, value); }
    bool readLen(std::uint8_t reg, std::uint8_t* data, std::uint8_t len) override {
        if (!inner_->readLen(reg, data, len)) {
            return false;
        }
        const std::lock_guard lock(log_->m);
        log_->sent.assign(data, data + len);
        ++log_->reads;
        if (std::uniform_real_distribution<double>(0, 1)(rng_) < log_->rate.load() &&
            corrupt(kind_, data, len, rng_)) {
            ++log_->corrupted;
        }
        log_->delivered.assign(data, data + len);
        return true;
    }

private:
    std::unique_ptr<navletlib::Transport> inner_;
    Corruption kind_;
    std::mt19937 rng_;
    std::shared_ptr<CorruptionLog> log_;
};

}  // namespace support

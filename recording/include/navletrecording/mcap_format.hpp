// SPDX-License-Identifier: MIT
// The framing of an MCAP file: its magic, record opcodes, little-endian
// fields and the CRC-32 its data and summary sections carry. Every record is
// an opcode byte, a 64-bit length and that many bytes of content; strings
// and byte arrays are prefixed with their 32-bit length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace navletrecording::mcap {

inline constexpr std::array<std::uint8_t, 8> kMagic{0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};

enum class Op : std::uint8_t {
    Header = 0x01,
    Footer = 0x02,
    Schema = 0x03,
    Channel = 0x04,
    Message = 0x05,
    Statistics = 0x0B,
    SummaryOffset = 0x0E,
    DataEnd = 0x0F,
};

/// Bytes of a record before its content: opcode and length.
inline constexpr std::size_t kRecordPrefix = 9;
/// Bytes of a Message record's content before its data: channel id,
/// sequence, log time, publish time.
inline constexpr std::size_t kMessagePrefix = 2 + 4 + 8 + 8;

constexpr std::array<std::uint32_t, 256> crc32Table() noexcept {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

/// CRC-32 (IEEE 802.3, reflected, as zlib's crc32), fed piecewise.
class Crc32 {
public:
    void add(const std::uint8_t* data, std::size_t len) noexcept {
        for (std::size_t i = 0; i < len; ++i)
            state_ = kTable[(state_ ^ data[i]) & 0xFF] ^ (state_ >> 8);
    }
    void add(std::string_view bytes) noexcept {
        add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::uint32_t value() const noexcept { return ~state_; }

private:
    static constexpr std::array<std::uint32_t, 256> kTable = crc32Table();
    std::uint32_t state_ = 0xFFFFFFFFu;
};

// --- Writing fields: appended to a byte string --------------------------------

template <typename T>
void putLe(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

inline void putString(std::string& out, std::string_view s) {
    putLe<std::uint32_t>(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

/// A whole record: opcode, length, content.
inline std::string record(Op op, std::string_view content) {
    std::string out;
    out.reserve(kRecordPrefix + content.size());
    out.push_back(static_cast<char>(op));
    putLe<std::uint64_t>(out, content.size());
    out.append(content);
    return out;
}

// --- Reading fields: from a view that is consumed ---------------------------------

/// Reads little-endian fields from the front of a byte view; any read past
/// its end sets `failed` and yields zeros.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) noexcept : rest_(bytes) {}

    template <typename T>
    T le() noexcept {
        if (rest_.size() < sizeof(T)) {
            failed = true;
            rest_ = {};
            return T{};
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(rest_[i])) << (8 * i);
        rest_.remove_prefix(sizeof(T));
        return static_cast<T>(v);
    }

    std::string_view bytes(std::size_t n) noexcept {
        if (rest_.size() < n) {
            failed = true;
            rest_ = {};
            return {};
        }
        const auto out = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return out;
    }

    /// A 32-bit length and that many bytes (a string, or a byte array).
    std::string_view prefixed() noexcept { return bytes(le<std::uint32_t>()); }

    std::string_view rest() const noexcept { return rest_; }
    bool failed = false;

private:
    std::string_view rest_;
};

}  // namespace navletrecording::mcap

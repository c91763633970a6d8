// Reads a navlet recording record by record, as a streaming MCAP reader does,
// so that a file cut anywhere still gives what was complete before the cut.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "navletrecording/mcap_format.hpp"
#include "navletrecording/topics.hpp"
#include "navletsim/recording.hpp"

namespace navletsim {

namespace {

namespace mcap = navletrecording::mcap;
namespace rec = navletrecording;

// Longest record taken for one of navlet's (a schema or a message).
constexpr std::uint64_t kLongestRecord = 1u << 24;
constexpr std::uint8_t kChunkOp = 0x06;

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// The text of a top-level member's value in a JSON object (a string without
// its quotes); empty when the object has no such member.
std::optional<std::string_view> member(std::string_view json, std::string_view key) {
    int depth = 0;
    std::size_t i = 0;
    const auto skipString = [&](std::size_t from) {  // index after the closing quote
        std::size_t j = from + 1;
        while (j < json.size() && json[j] != '"')
            j += json[j] == '\\' ? 2 : 1;
        return j + 1;
    };
    while (i < json.size()) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            --depth;
            ++i;
        } else if (c == '"') {
            const std::size_t end = skipString(i);
            if (depth != 1 || end > json.size()) {
                i = end;
                continue;
            }
            const auto name = json.substr(i + 1, end - i - 2);
            std::size_t j = end;
            while (j < json.size() && (json[j] == ' ' || json[j] == '\t' || json[j] == '\n'))
                ++j;
            if (j >= json.size() || json[j] != ':') {
                i = end;  // a string value, not a name
                continue;
            }
            ++j;
            while (j < json.size() && (json[j] == ' ' || json[j] == '\t' || json[j] == '\n'))
                ++j;
            if (name != key) {
                i = j;
                continue;
            }
            if (j < json.size() && json[j] == '"') {
                const std::size_t close = skipString(j);
                if (close > json.size())
                    return std::nullopt;
                return json.substr(j + 1, close - j - 2);
            }
            std::size_t k = j;
            while (k < json.size() && json[k] != ',' && json[k] != '}')
                ++k;
            return json.substr(j, k - j);
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<unsigned> byteValue(std::string_view text) {
    unsigned v = 0;
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v <= 255 ? std::optional<unsigned>(v) : std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::array<std::uint8_t, 45>> window(std::string_view hex) {
    std::array<std::uint8_t, 45> w{};
    if (hex.size() != 2 * w.size())
        return std::nullopt;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        w[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return w;
}

}  // namespace

Recording loadRecording(const std::string& path) {
    const auto fail = [&](const std::string& why) {
        return std::runtime_error("recording " + path + ": " + why);
    };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        throw fail(std::strerror(errno));
    std::array<std::uint8_t, mcap::kMagic.size()> magic{};
    if (std::fread(magic.data(), 1, magic.size(), file.get()) != magic.size() ||
        magic != mcap::kMagic)
        throw fail("not an MCAP file");

    Recording out;
    std::map<std::uint16_t, std::string> topics;
    std::string content;
    for (;;) {
        std::array<std::uint8_t, mcap::kRecordPrefix> prefix{};
        if (std::fread(prefix.data(), 1, prefix.size(), file.get()) != prefix.size())
            break;  // the end, or a cut
        mcap::FieldReader head({reinterpret_cast<const char*>(prefix.data()), prefix.size()});
        const auto op = head.le<std::uint8_t>();
        const auto length = head.le<std::uint64_t>();
        if (op == kChunkOp)
            throw fail("chunked files are not supported");
        if (length > kLongestRecord)
            break;  // no record of a recording is that long: damaged from here
        content.resize(length);
        if (std::fread(content.data(), 1, length, file.get()) != length)
            break;
        mcap::FieldReader r(content);
        if (op == static_cast<std::uint8_t>(mcap::Op::Footer)) {
            out.complete = true;
            break;
        }
        if (op == static_cast<std::uint8_t>(mcap::Op::Channel)) {
            const auto id = r.le<std::uint16_t>();
            (void)r.le<std::uint16_t>();  // schema
            const auto topic = r.prefixed();
            if (!r.failed)
                topics[id] = std::string(topic);
            continue;
        }
        if (op != static_cast<std::uint8_t>(mcap::Op::Message))
            continue;
        const auto channel = r.le<std::uint16_t>();
        (void)r.le<std::uint32_t>();  // sequence
        const auto time = static_cast<std::int64_t>(r.le<std::uint64_t>());
        (void)r.le<std::uint64_t>();  // publish time
        const auto it = topics.find(channel);
        if (r.failed || it == topics.end())
            continue;
        const std::string_view json = r.rest();
        if (it->second == rec::kReadingTopic) {
            const auto raw = member(json, rec::kRawField);
            const auto w = raw ? window(*raw) : std::nullopt;
            if (w && (out.frames.empty() || time >= out.frames.back().timeNs))
                out.frames.push_back({time, *w});
        } else if (it->second == rec::kCalibrationTopic) {
            const auto v = member(json, rec::kCalibStatField);
            if (const auto b = v ? byteValue(*v) : std::nullopt)
                out.levels.push_back({time, static_cast<std::uint8_t>(*b)});
        } else if (it->second == rec::kConfigurationTopic) {
            const auto v = member(json, rec::kOprModeField);
            if (const auto b = v ? byteValue(*v) : std::nullopt)
                out.oprMode = static_cast<std::uint8_t>(*b);
        }
    }
    if (out.frames.empty())
        throw fail("no readings");
    return out;
}

}  // namespace navletsim

// SPDX-License-Identifier: MIT
// Reads a navlet recording record by record, as a streaming MCAP reader does,
// so that a file cut anywhere still gives what was complete before the cut.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>

#include "navletrecording/mcap_format.hpp"
#include "navletrecording/topics.hpp"
#include "navletsim/recording.hpp"

namespace navletsim {

namespace {

namespace mcap = navletrecording::mcap;
namespace rec = navletrecording;

// Compared on its own because loadRecording() rejects such a record instead of passing over it.
constexpr std::uint8_t kChunkOp = 0x06;
// Opcodes 0x01 to 0x0F are the format's, 0x80 and up an application's own;
// any other is damage.
bool knownOp(std::uint8_t op) {
    return (op >= 0x01 && op <= 0x0F) || op >= 0x80;
}

enum class Topic { Other, Reading, Calibration, Configuration };

Topic topicOf(std::string_view name) {
    if (name == rec::kReadingTopic)
        return Topic::Reading;
    if (name == rec::kCalibrationTopic)
        return Topic::Calibration;
    if (name == rec::kConfigurationTopic)
        return Topic::Configuration;
    return Topic::Other;
}

// A file or a pipe read from front to back: whole reads or the end, skips
// that seek when they can, never more than asked for in memory.
class Source {
public:
    Source(const std::string& path, std::chrono::milliseconds writerWait,
           const std::function<std::runtime_error(std::string)>& fail)
        : fail_(fail) {
        // Without blocking: a FIFO with no writer opens at once and is
        // waited for below, within a bound.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw fail_(std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            throw fail_(std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            throw fail_("is a directory");
        // Anything but a regular file is treated as a stream, so skip() reads through it and
        // discards the bytes.
        seekable_ = S_ISREG(st.st_mode);
        if (S_ISFIFO(st.st_mode))
            awaitWriter(writerWait);
        // Once the wait is over, reads should block until data comes; left non-blocking, a slow
        // writer would give EAGAIN, which read() throws as an error.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0)
            (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    ~Source() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it twice.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    /// Reads `n` bytes; false at the end (or a cut) before all came.
    bool read(void* into, std::size_t n) {
        auto* p = static_cast<char*>(into);
        // A pipe may hand over fewer bytes than asked for, so this goes on until all have come.
        // When it returns false, part of the buffer may be filled and offset_ counts that part.
        while (n > 0) {
            const ssize_t got = ::read(fd_, p, n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw fail_(std::strerror(errno));
            if (got == 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset_ += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    /// Passes over `n` bytes; false when the file ends before.
    bool skip(std::uint64_t n) {
        if (seekable_) {
            // Seeking beyond the end of a file succeeds, so the size has to be checked to notice a
            // cut. It is asked for on each skip, as the file may still be growing.
            struct stat st {};
            if (::fstat(fd_, &st) != 0)
                throw fail_(std::strerror(errno));
            const auto size = static_cast<std::uint64_t>(st.st_size);
            // Written as a subtraction because n comes from the file and offset_ + n could wrap.
            // With 100 bytes and offset 90, skipping 10 is accepted and 11 is not.
            if (offset_ > size || n > size - offset_)
                return false;
            if (::lseek(fd_, static_cast<off_t>(offset_ + n), SEEK_SET) < 0)
                throw fail_(std::strerror(errno));
            offset_ += n;
            return true;
        }
        char sink[4096];
        while (n > 0) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof sink));
            if (!read(sink, part))
                return false;
            // offset_ is not touched here, since read() has already advanced it.
            n -= part;
        }
        return true;
    }

    std::uint64_t offset() const noexcept { return offset_; }

private:
    void awaitWriter(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        for (;;) {
            const int n = ::poll(&p, 1, static_cast<int>(wait.count()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw fail_(std::strerror(errno));
            if (n == 0) {
                throw fail_("a pipe that nothing wrote to within " + std::to_string(wait.count()) +
                            " ms");
            }
            // Any event ends the wait, a hang-up as well as data; a writer that left without
            // writing then shows as the end of the file in read().
            return;
        }
    }

    // Held by reference, so the function must outlive the Source; loadRecording() declares it
    // first.
    const std::function<std::runtime_error(std::string)>& fail_;
    int fd_ = -1;
    bool seekable_ = false;
    std::uint64_t offset_ = 0;
};

// The text of a top-level member's value in a JSON object (a string without
// its quotes); empty when the object has no such member.
std::optional<std::string_view> member(std::string_view json, std::string_view key) {
    // Scans once, tracking the nesting depth, and looks at names at depth 1 only: in
    // {"a":{"b":1},"b":2} the key b gives 2. The result is a view into `json` with its escapes
    // left as written.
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
            // Strings are stepped over whole at any depth, so brackets inside them do not change
            // the depth.
            if (depth != 1 || end > json.size()) {
                i = end;
                continue;
            }
            // Leaves out both quotes: for "raw" starting at 1, end is 6 and the length is 3.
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
                // Goes on at the value, not after it, so that an object or array there is counted
                // by the main loop.
                i = j;
                continue;
            }
            if (j < json.size() && json[j] == '"') {
                const std::size_t close = skipString(j);
                if (close > json.size())
                    return std::nullopt;
                return json.substr(j + 1, close - j - 2);
            }
            // Meant for plain values such as numbers: the text runs to the next comma or closing
            // brace.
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
    // Three digits at most keep v below 1000, so it cannot overflow; 256 to 999 are refused at the
    // end. Signs, blanks and decimal points are refused as well.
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
    // Needs exactly 90 digits, two for each byte with the high half first: "4f" is 79. One bad
    // digit discards the whole window.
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

// An empty result means the recording can be replayed. Equal times count as ordered, and having no
// calibration levels is no problem.
std::string replayProblem(const Recording& recording) {
    const auto& f = recording.frames;
    if (f.empty())
        return "no readings";
    const auto byTime = [](const auto& a, const auto& b) { return a.timeNs < b.timeNs; };
    if (!std::is_sorted(f.begin(), f.end(), byTime))
        return "readings out of time order";
    if (!std::is_sorted(recording.levels.begin(), recording.levels.end(), byTime))
        return "calibration levels out of time order";
    // The difference of two 64-bit times fits 64 unsigned bits.
    const std::uint64_t span =
        static_cast<std::uint64_t>(f.back().timeNs) - static_cast<std::uint64_t>(f.front().timeNs);
    // Relies on the order check above: with the last time before the first, the unsigned
    // difference would wrap to a huge span.
    if (span > kLongestReplayNs) {
        return "readings from " + std::to_string(f.front().timeNs) + " ns to " +
               std::to_string(f.back().timeNs) + " ns, more than the 100 years a replay spans";
    }
    return {};
}

Recording loadRecording(const std::string& path, const RecordingLimits& limits) {
    // Builds the exception and leaves the throw to the caller, so every message names the file.
    const std::function<std::runtime_error(std::string)> fail = [&](const std::string& why) {
        return std::runtime_error("recording " + path + ": " + why);
    };
    Source file(path, limits.pipeWriterWait, fail);
    std::array<std::uint8_t, mcap::kMagic.size()> magic{};
    if (!file.read(magic.data(), magic.size()) || magic != mcap::kMagic)
        throw fail("not an MCAP file");

    Recording out;
    // Filled from channel records as they come; a message whose channel has not been announced
    // before it is dropped.
    std::map<std::uint16_t, Topic> topics;
    // One buffer serves all records. The readers and views below point into it, so whatever is
    // kept has to be copied out before the next record.
    std::string content;
    for (std::uint64_t records = 0;; ++records) {
        // Counts skipped records too, so an endless pipe of records nobody needs still comes to a
        // stop.
        if (records == limits.mostRecords) {
            throw fail("more than " + std::to_string(limits.mostRecords) +
                       " records, the most a replay reads");
        }
        const std::uint64_t at = file.offset();
        std::array<std::uint8_t, mcap::kRecordPrefix> prefix{};
        // A prefix cut short is handled like a clean end: what was gathered stays, and only a
        // footer marks the recording complete.
        if (!file.read(prefix.data(), prefix.size()))
            break;  // the end, or a cut
        mcap::FieldReader head({reinterpret_cast<const char*>(prefix.data()), prefix.size()});
        const auto op = head.le<std::uint8_t>();
        const auto length = head.le<std::uint64_t>();
        // Chunks hold messages of their own, so passing over one would silently lose readings.
        if (op == kChunkOp)
            throw fail("chunked files are not supported");
        if (!knownOp(op))
            break;  // damaged from here
        const bool channel = op == static_cast<std::uint8_t>(mcap::Op::Channel);
        const bool message = op == static_cast<std::uint8_t>(mcap::Op::Message);
        // Reading stops here whatever follows. The recording counts as complete only if the
        // footer's own body is all there.
        if (op == static_cast<std::uint8_t>(mcap::Op::Footer)) {
            out.complete = file.skip(length);
            break;
        }
        // Decides from the two bytes of the channel id alone, without loading the message. Too
        // long a message is an error on a topic used here, and is skipped on another or unknown
        // channel.
        if (message && length > limits.longestRecord) {
            // Passed over unless it is on one of the channels read here.
            std::array<char, 2> id{};
            if (length < id.size() || !file.read(id.data(), id.size()))
                break;
            const auto it =
                topics.find(mcap::FieldReader({id.data(), id.size()}).le<std::uint16_t>());
            if (it != topics.end() && it->second != Topic::Other) {
                throw fail("a message of " + std::to_string(length) + " bytes at byte " +
                           std::to_string(at) + ", more than the " +
                           std::to_string(limits.longestRecord) + " a replay reads");
            }
            // The id has already been read and counts towards the length, which was checked above
            // to be at least 2.
            if (!file.skip(length - id.size()))
                break;
            continue;
        }
        if ((!channel && !message) || length > limits.longestRecord) {
            // Schemas, statistics, others' records: not needed. A channel
            // this long is not one of navlet's.
            if (!file.skip(length))
                break;
            continue;
        }
        // The length is read from the file, but by now it is within longestRecord, so the
        // allocation is bounded.
        content.resize(static_cast<std::size_t>(length));
        // A record cut in the middle is dropped whole; the ones before it are kept.
        if (!file.read(content.data(), content.size()))
            break;
        mcap::FieldReader r(content);
        if (channel) {
            const auto id = r.le<std::uint16_t>();
            (void)r.le<std::uint16_t>();  // schema
            const auto topic = r.prefixed();
            // A later channel record with the same id replaces the earlier topic.
            if (!r.failed)
                topics[id] = topicOf(topic);
            continue;
        }
        // The fields have to be taken in this order, 2 + 4 + 8 + 8 bytes, to leave rest() at the
        // start of the JSON.
        const auto id = r.le<std::uint16_t>();
        (void)r.le<std::uint32_t>();  // sequence
        const auto time = static_cast<std::int64_t>(r.le<std::uint64_t>());
        (void)r.le<std::uint64_t>();  // publish time
        const auto it = topics.find(id);
        if (r.failed || it == topics.end())
            continue;
        const std::string_view json = r.rest();
        const auto keep = [&](auto& list, auto item) {
            // Compares with the last item kept, so times 10, 30, 20, 40 leave 10, 30, 40, and
            // equal times both stay. Items left out do not count towards the limit, which holds
            // for each list separately.
            if (!list.empty() && time < list.back().timeNs)
                return;  // out of order: left out
            if (list.size() == limits.mostReadings) {
                throw fail("more than " + std::to_string(limits.mostReadings) +
                           (it->second == Topic::Reading ? " readings" : " calibration levels") +
                           ", the most a replay keeps");
            }
            list.push_back(item);
        };
        if (it->second == Topic::Reading) {
            const auto raw = member(json, rec::kRawField);
            // A reading with a missing or malformed window is passed over without an error, as are
            // the other two topics with a bad value.
            if (const auto w = raw ? window(*raw) : std::nullopt)
                keep(out.frames, Recording::Frame{time, *w});
        } else if (it->second == Topic::Calibration) {
            const auto v = member(json, rec::kCalibStatField);
            if (const auto b = v ? byteValue(*v) : std::nullopt)
                keep(out.levels, Recording::Levels{time, static_cast<std::uint8_t>(*b)});
        } else if (it->second == Topic::Configuration) {
            const auto v = member(json, rec::kOprModeField);
            // The last valid configuration wins, whatever its time.
            if (const auto b = v ? byteValue(*v) : std::nullopt)
                out.oprMode = static_cast<std::uint8_t>(*b);
        }
    }
    // Every way out of the loop comes here, so a file cut before its first valid reading fails
    // with "no readings". Order was already enforced by `keep`, which leaves the empty list and
    // the span to catch.
    if (const std::string why = replayProblem(out); !why.empty())
        throw fail(why);
    return out;
}

}  // namespace navletsim

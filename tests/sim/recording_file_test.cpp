// SPDX-License-Identifier: MIT
// Loading a recording that was not written by navlet: crafted files with
// times at the ends of their range, huge and sparse records, damage, more
// than loading keeps, and pipes that never end or never start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "navletrecording/mcap_format.hpp"
#include "navletrecording/topics.hpp"
#include "navletsim/recording.hpp"
#include "paths.hpp"

namespace {

namespace mcap = navletrecording::mcap;
namespace rec = navletrecording;
using navletsim::RecordingLimits;

constexpr std::uint64_t kMiB = 1u << 20;
// The bit pattern of the lowest signed 64-bit value, kept unsigned because log times are written
// unsigned.
constexpr std::uint64_t kInt64Min = std::uint64_t{1} << 63;  // as a log time
constexpr std::uint64_t kInt64Max = kInt64Min - 1;

// A file as pieces: bytes, and holes that take no room on the disk.
class Crafted {
public:
    // Each file starts with the magic, so a case tests what follows it. The other builders append
    // pieces and return *this for chaining.
    Crafted() { bytes(std::string(mcap::kMagic.begin(), mcap::kMagic.end())); }

    Crafted& bytes(std::string b) {
        pieces_.push_back({std::move(b), 0});
        return *this;
    }
    // Field order is fixed by the format: channel id, schema id, topic, message encoding,
    // metadata. Schema id 1 is named without a schema record being added.
    Crafted& channel(std::uint16_t id, std::string_view topic) {
        std::string c;
        mcap::putLe<std::uint16_t>(c, id);
        mcap::putLe<std::uint16_t>(c, 1);
        mcap::putString(c, topic);
        mcap::putString(c, "json");
        mcap::putLe<std::uint32_t>(c, 0);  // no metadata
        return bytes(mcap::record(mcap::Op::Channel, c));
    }
    // Channel, sequence number, log time and publish time come first. The data has no length of
    // its own: it runs to the end of the record.
    Crafted& message(std::uint16_t channel, std::uint64_t time, std::string_view data) {
        std::string c;
        mcap::putLe<std::uint16_t>(c, channel);
        mcap::putLe<std::uint32_t>(c, 0);
        mcap::putLe<std::uint64_t>(c, time);
        mcap::putLe<std::uint64_t>(c, time);
        c.append(data);
        return bytes(mcap::record(mcap::Op::Message, c));
    }
    // A reading on the recorder's topic: a JSON object whose "raw" is kWindowLen bytes in hex, all
    // equal to `fill`. Fill 2 gives "020202...".
    Crafted& reading(std::uint16_t channel, std::uint64_t time, std::uint8_t fill = 0) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", fill);
        std::string raw;
        for (std::size_t i = 0; i < rec::kWindowLen; ++i)
            raw += hex;
        return message(channel, time, std::string("{\"raw\":\"") + raw + "\"}");
    }
    // A record of `length` bytes whose content is a hole; `head` is its start.
    Crafted& sparse(mcap::Op op, std::uint64_t length, std::string head = {}) {
        std::string prefix(1, static_cast<char>(op));
        mcap::putLe<std::uint64_t>(prefix, length);
        bytes(prefix + head);
        pieces_.push_back({{}, length - head.size()});
        return *this;
    }
    // Calls `add` with 0 to times - 1, so that a row can derive a time from the index.
    Crafted& repeat(int times, const std::function<void(Crafted&, int)>& add) {
        for (int k = 0; k < times; ++k)
            add(*this, k);
        return *this;
    }

    // Returns void because the ASSERT macros need it. Data goes to explicit offsets and holes are
    // skipped, so they read as zeros without being written.
    void writeTo(const std::string& path) const {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        off_t at = 0;
        for (const auto& p : pieces_) {
            if (!p.data.empty()) {
                ASSERT_EQ(::pwrite(fd, p.data.data(), p.data.size(), at),
                          static_cast<ssize_t>(p.data.size()));
            }
            at += static_cast<off_t>(p.data.size() + p.hole);
        }
        // Sets the full length. Without it, a file whose last piece is a hole would end right
        // after that record's head.
        ASSERT_EQ(::ftruncate(fd, at), 0);
        ::close(fd);
    }

private:
    // `data` comes first in the file, then `hole` bytes left unwritten; either may be empty.
    struct Piece {
        std::string data;
        std::uint64_t hole;
    };
    std::vector<Piece> pieces_;
};

// With `error` set, `readings` is not looked at. Rows without `limits` run with the loader's
// defaults.
struct FileCase {
    const char* name;
    Crafted file;
    std::size_t readings;  // kept, when no error is expected
    const char* error;     // part of the one-line error, or nullptr
    RecordingLimits limits = {};
};

// One below the four readings of the row that uses it.
RecordingLimits fewReadings() {
    RecordingLimits l;
    l.mostReadings = 3;
    return l;
}
// The row that uses it has 22 records: a channel, a reading and 20 statistics records.
RecordingLimits fewRecords() {
    RecordingLimits l;
    l.mostRecords = 10;
    return l;
}

std::vector<FileCase> fileCases() {
    // A fresh file for each row, with channel 1 carrying the readings' topic.
    const auto withReadings = [] { return Crafted().channel(1, rec::kReadingTopic); };
    // Times are nanoseconds: 0 to 2^63 - 1 spans about 292 years, hence the "100 years" error,
    // while a single reading has no span to refuse. Heads such as "\x02\x00" are a little-endian
    // channel id and need the explicit length, as the literal would otherwise stop at its zero
    // byte. The record cut short claims 2^63 - 1 bytes and has none. Nine zero bytes are opcode 0
    // with length 0, and the reading after them is not counted.
    return {
        {"ReadingsAtBothEndsOfTheTimeRange",
         withReadings().reading(1, kInt64Min).reading(1, kInt64Max), 0, "100 years"},
        {"ReadingsFromZeroToTheLastTime", withReadings().reading(1, 0).reading(1, kInt64Max), 0,
         "100 years"},
        {"OneReadingAtTheLastTime", withReadings().reading(1, kInt64Max), 1, nullptr},
        {"ReadingsCloseToTheLastTime",
         withReadings().reading(1, kInt64Max - 20'000'000, 1).reading(1, kInt64Max, 2), 2, nullptr},
        // 63 channels of 16 MiB each, a sparse GiB: passed over, not kept.
        {"HugeSparseChannelsArePassedOver",
         Crafted()
             .repeat(63, [](Crafted& c, int) { c.sparse(mcap::Op::Channel, 16 * kMiB); })
             .channel(1, rec::kReadingTopic)
             .reading(1, 1000),
         1, nullptr},
        {"AHugeMessageOnAnotherChannelIsPassedOver",
         withReadings()
             .channel(2, "/camera")
             .sparse(mcap::Op::Message, 64 * kMiB, std::string("\x02\x00", 2))
             .reading(1, 1000),
         1, nullptr},
        {"AHugeReadingIsRefused",
         withReadings().reading(1, 1000).sparse(mcap::Op::Message, 64 * kMiB,
                                                std::string("\x01\x00", 2)),
         0, "a message of 67108864 bytes at byte"},
        {"AHugeRecordCutShortEndsTheFile",
         withReadings().reading(1, 1000).bytes(
             std::string("\x04\xff\xff\xff\xff\xff\xff\xff\x7f", 9)),
         1, nullptr},
        {"AnUnknownOpcodeIsDamage",
         withReadings().reading(1, 1000).bytes(std::string(9, '\0')).reading(1, 2000), 1, nullptr},
        {"MoreReadingsThanKept",
         withReadings().repeat(4, [](Crafted& c, int k) { c.reading(1, 1000u * k); }), 0,
         "more than 3 readings", fewReadings()},
        {"MoreRecordsThanRead",
         withReadings().reading(1, 0).repeat(
             20, [](Crafted& c, int) { c.bytes(mcap::record(mcap::Op::Statistics, "")); }),
         0, "more than 10 records", fewRecords()},
        {"NoReadingsAtAll", Crafted().channel(1, rec::kReadingTopic), 0, "no readings"},
    };
}

class CraftedRecording : public testing::TestWithParam<FileCase> {};

TEST_P(CraftedRecording, LoadsWhatFitsAndNamesTheFileOtherwise) {
    const auto& c = GetParam();
    support::TempDir dir;
    const std::string path = (dir.path() / "crafted.mcap").string();
    c.file.writeTo(path);
    // Any exception here escapes and fails the test, so a case without an error must load.
    if (c.error == nullptr) {
        const auto r = navletsim::loadRecording(path, c.limits);
        EXPECT_EQ(r.frames.size(), c.readings);
        return;
    }
    try {
        (void)navletsim::loadRecording(path, c.limits);
        // ADD_FAILURE records the failure without throwing, so it cannot land in the handler
        // below.
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // The message must name the file and the reason, and stay on one line.
        EXPECT_NE(what.find(path), std::string::npos) << what;
        EXPECT_NE(what.find(c.error), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CraftedRecording, testing::ValuesIn(fileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What comes through a pipe: the loader's end must come from the pipe, not
// from a signal.
TEST(RecordingPipe, EndlessZerosAfterTheMagicEndTheLoad) {
    ::signal(SIGPIPE, SIG_IGN);  // the writer learns of the end from EPIPE
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::atomic<bool> done{false};
    // The writer needs its own thread: a pipe holds a limited amount, so writes block until the
    // loader reads.
    std::thread writer([&] {
        const std::string head(mcap::kMagic.begin(), mcap::kMagic.end());
        (void)!::write(fds[1], head.data(), head.size());
        const std::string zeros(4096, '\0');
        // Ends when a write fails or `done` is set; a write blocked on a full pipe sees only the
        // former.
        while (!done && ::write(fds[1], zeros.data(), zeros.size()) > 0) {
        }
        ::close(fds[1]);
    });
    // Gives the pipe's read end a path, since the loader takes a file name.
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    // The zeros read as opcode 0, which ends the recording as damage before any reading has been
    // found.
    EXPECT_THROW((void)navletsim::loadRecording(path), std::runtime_error);
    // The flag stops a writer between writes, and closing the read end releases one blocked in a
    // write. Both must come before join(), or the test could hang.
    done = true;
    ::close(fds[0]);  // the writer's next write fails
    writer.join();
}

// Opening a FIFO for reading normally blocks until a writer opens it, so the loader has to limit
// the wait itself.
TEST(RecordingPipe, AFifoNobodyWritesIsRefused) {
    support::TempDir dir;
    const std::string path = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    RecordingLimits limits;
    // Shortened to keep the test quick, as no writer ever comes.
    limits.pipeWriterWait = std::chrono::milliseconds(100);
    try {
        (void)navletsim::loadRecording(path, limits);
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nothing wrote"), std::string::npos) << e.what();
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "mcap_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace navlet::cli {

namespace mcap = navletrecording::mcap;
using mcap::Op;
using mcap::putLe;
using mcap::putString;

// Builds each MCAP record in memory and sends it through put(), which writes it out, counts its
// bytes and keeps the first failure in error_. open() must come first, then addChannel() for each
// id that write() will use, and close() last. Along the way the channel records, message counts
// and time range are kept in memory, because close() repeats or totals them in the summary. After
// a failure the later calls still run, but nothing more is written.
McapWriter::~McapWriter() = default;

std::string McapWriter::open(const std::string& path, std::string_view library) {
    if (std::string why = file_.create(path); !why.empty())
        return why;
    fd_ = file_.fd();
    // The file takes the target's place with its header in.
    put({reinterpret_cast<const char*>(mcap::kMagic.data()), mcap::kMagic.size()});
    std::string header;
    putString(header, "");  // profile
    putString(header, library);
    put(mcap::record(Op::Header, header));
    // Only after the magic and header went out without error does the new file take over the path;
    // a failed write leaves the old file there.
    if (error_.empty())
        error_ = file_.putInPlace();
    return error_;
}

void McapWriter::put(std::string_view bytes, bool dataSection) {
    if (dataSection)
        dataCrc_.add(bytes);
    // Counted here rather than asked of the kernel, so positions work for a FIFO too; close()
    // takes its summary offsets from this count.
    offset_ += bytes.size();
    // write() may take only part: of 100 bytes with 60 taken, the last 40 go round again.
    while (error_.empty() && !bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A FIFO whose reader takes nothing now: waited for until it
            // does, or until the writer is to give up.
            pollfd p{fd_, POLLOUT, 0};
            (void)::poll(&p, 1, 100);
            // Asked after each wait of at most 100 ms; with no callback set, the wait goes on
            // until the reader takes something.
            if (giveUp_ && giveUp_()) {
                error_ = "its reader took nothing until the stop";
                return;
            }
            continue;
        }
        // Zero counts as a failure too, otherwise the loop could spin without progress.
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "nothing written";
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::uint16_t McapWriter::addChannel(std::string_view topic, std::string_view schemaName,
                                     std::string_view schemaEncoding, std::string_view schema,
                                     std::string_view messageEncoding) {
    // Ids from 1: schema id 0 means "no schema".
    const auto id = static_cast<std::uint16_t>(channelRecords_.size() + 1);
    std::string s;
    putLe<std::uint16_t>(s, id);
    putString(s, schemaName);
    putString(s, schemaEncoding);
    putString(s, schema);
    // Kept as well as written, since close() repeats the same bytes in the summary.
    schemaRecords_.push_back(mcap::record(Op::Schema, s));
    put(schemaRecords_.back());

    std::string c;
    putLe<std::uint16_t>(c, id);  // channel id
    putLe<std::uint16_t>(c, id);  // its schema
    putString(c, topic);
    putString(c, messageEncoding);
    putLe<std::uint32_t>(c, 0);  // no metadata
    channelRecords_.push_back(mcap::record(Op::Channel, c));
    put(channelRecords_.back());
    // Entered at zero so that a channel without messages still appears in the statistics.
    perChannel_[id] = 0;
    return id;
}

void McapWriter::write(std::uint16_t channel, std::uint64_t logTime, std::string_view data) {
    std::string m;
    m.reserve(mcap::kRecordPrefix + mcap::kMessagePrefix + data.size());
    m.push_back(static_cast<char>(Op::Message));
    // The length covers what follows it: channel 2, sequence 4 and two times of 8 make 22 bytes,
    // plus the data. It must agree with the fields below.
    putLe<std::uint64_t>(m, mcap::kMessagePrefix + data.size());
    putLe<std::uint16_t>(m, channel);
    // Numbered separately for each channel, starting at 0.
    putLe<std::uint32_t>(m, sequence_[channel]++);
    putLe<std::uint64_t>(m, logTime);
    putLe<std::uint64_t>(m, logTime);  // published as read
    m.append(data);
    put(m);
    // firstTime_ starts at 0, so the first message must set it whatever its time. Times 50, 30, 70
    // give 30 and 70.
    if (messageCount_ == 0 || logTime < firstTime_)
        firstTime_ = logTime;
    if (logTime > lastTime_)
        lastTime_ = logTime;
    ++messageCount_;
    ++perChannel_[channel];
}

void McapWriter::sync() {
    // EINVAL is what a descriptor that cannot be synced returns, such as a FIFO, so it is no
    // failure.
    if (fd_ >= 0 && ::fdatasync(fd_) != 0 && error_.empty() && errno != EINVAL)
        error_ = std::strerror(errno);
}

std::string McapWriter::close() {
    // Never opened or already closed: nothing is written again and the earlier result is returned.
    if (fd_ < 0)
        return error_;
    std::string end;
    putLe<std::uint32_t>(end, dataCrc_.value());
    // Left out of the data CRC, which this record itself carries.
    put(mcap::record(Op::DataEnd, end), false);

    // The summary: its records grouped by opcode, each group's place in
    // the summary offset section, then the footer.
    mcap::Crc32 summaryCrc;
    const std::uint64_t summaryStart = offset_;
    const auto summaryPut = [&](std::string_view bytes) {
        summaryCrc.add(bytes);
        put(bytes, false);
    };
    struct Group {
        Op op;
        std::uint64_t start, length;
    };
    std::vector<Group> groups;
    const auto group = [&](Op op, const std::vector<std::string>& records) {
        const std::uint64_t start = offset_;
        for (const auto& r : records)
            summaryPut(r);
        groups.push_back({op, start, offset_ - start});
    };
    group(Op::Schema, schemaRecords_);
    group(Op::Channel, channelRecords_);
    std::string stats;
    putLe<std::uint64_t>(stats, messageCount_);
    putLe<std::uint16_t>(stats, static_cast<std::uint16_t>(schemaRecords_.size()));
    putLe<std::uint32_t>(stats, static_cast<std::uint32_t>(channelRecords_.size()));
    putLe<std::uint32_t>(stats, 0);  // attachments
    putLe<std::uint32_t>(stats, 0);  // metadata
    putLe<std::uint32_t>(stats, 0);  // chunks
    putLe<std::uint64_t>(stats, firstTime_);
    putLe<std::uint64_t>(stats, lastTime_);
    // The map's size in bytes, not entries: 2 for the id and 8 for the count, so three channels
    // give 30.
    putLe<std::uint32_t>(stats, static_cast<std::uint32_t>(perChannel_.size() * (2 + 8)));
    for (const auto& [id, count] : perChannel_) {
        putLe<std::uint16_t>(stats, id);
        putLe<std::uint64_t>(stats, count);
    }
    group(Op::Statistics, {mcap::record(Op::Statistics, stats)});

    const std::uint64_t summaryOffsetStart = offset_;
    for (const auto& g : groups) {
        std::string o;
        putLe<std::uint8_t>(o, static_cast<std::uint8_t>(g.op));
        putLe<std::uint64_t>(o, g.start);
        putLe<std::uint64_t>(o, g.length);
        summaryPut(mcap::record(Op::SummaryOffset, o));
    }
    // The footer's CRC covers the summary up to and including the footer's
    // fields before it.
    std::string footerHead;
    footerHead.push_back(static_cast<char>(Op::Footer));
    // The length, 20, already includes the 4 CRC bytes that are written separately below. The
    // footer is built by hand because its CRC covers its own opcode, length and two offsets.
    putLe<std::uint64_t>(footerHead, 8 + 8 + 4);
    putLe<std::uint64_t>(footerHead, summaryStart);
    putLe<std::uint64_t>(footerHead, summaryOffsetStart);
    summaryCrc.add(footerHead);
    put(footerHead, false);
    std::string crc;
    putLe<std::uint32_t>(crc, summaryCrc.value());
    put(crc, false);
    put({reinterpret_cast<const char*>(mcap::kMagic.data()), mcap::kMagic.size()}, false);

    sync();
    // The file is closed even after an earlier error, but that first error is the one reported.
    if (const std::string why = file_.close(); !why.empty() && error_.empty())
        error_ = why;
    fd_ = -1;
    return error_;
}

}  // namespace navlet::cli

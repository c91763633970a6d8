// SPDX-License-Identifier: MIT
// An MCAP file written as it goes, unchunked: every record reaches the file
// with one write() as soon as it is made, schemas and channels before their
// first message. A file cut short by a crash or a power loss therefore holds
// every record written before the cut, readable by any streaming reader; only
// the record being written is lost. close() adds the summary (schemas,
// channels, statistics, their offsets) and the footer for seeking readers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "file_in_place.hpp"
#include "navletrecording/mcap_format.hpp"

namespace navlet::cli {

class McapWriter {
public:
    McapWriter() = default;
    ~McapWriter();
    McapWriter(const McapWriter&) = delete;
    McapWriter& operator=(const McapWriter&) = delete;

    /// Writes the magic and header into a new file made beside `path` and
    /// puts it in the place of `path` (FileInPlace: never through a link,
    /// refused while another recorder writes `path`). Empty on success,
    /// otherwise why not.
    std::string open(const std::string& path, std::string_view library);

    /// While a FIFO's reader takes nothing, writing waits until `stop`
    /// says true (then fails).
    void giveUpWhen(std::function<bool()> stop) { giveUp_ = std::move(stop); }

    /// Registers a schema and a channel of messages that follow it; returns
    /// the channel id. Written at once.
    std::uint16_t addChannel(std::string_view topic, std::string_view schemaName,
                             std::string_view schemaEncoding, std::string_view schema,
                             std::string_view messageEncoding);

    /// One message; times in nanoseconds.
    void write(std::uint16_t channel, std::uint64_t logTime, std::string_view data);

    /// Asks the kernel to put what was written on the disk (fdatasync).
    void sync();

    /// Writes the data end, summary and footer and closes the file. Empty
    /// on success, otherwise the first failure since open().
    std::string close();

    /// The first failure since open(), empty while all went well.
    const std::string& error() const noexcept { return error_; }
    std::uint64_t bytesWritten() const noexcept { return offset_; }
    std::uint64_t messages() const noexcept { return messageCount_; }

private:
    void put(std::string_view bytes, bool dataSection = true);

    FileInPlace file_;
    std::function<bool()> giveUp_;
    int fd_ = -1;  ///< file_'s, while open
    std::string error_;
    std::uint64_t offset_ = 0;
    navletrecording::mcap::Crc32 dataCrc_;
    std::vector<std::string> schemaRecords_;
    std::vector<std::string> channelRecords_;
    std::map<std::uint16_t, std::uint64_t> perChannel_;
    std::map<std::uint16_t, std::uint32_t> sequence_;
    std::uint64_t messageCount_ = 0;
    std::uint64_t firstTime_ = 0;
    std::uint64_t lastTime_ = 0;
};

}  // namespace navlet::cli

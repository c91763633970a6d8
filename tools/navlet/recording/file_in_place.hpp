// SPDX-License-Identifier: MIT
// A file written in the place of another without ever writing through what
// was there: made beside it under a new name (never an existing file, never
// a link), locked, and renamed over the old name once its first bytes are
// in. A second writer of the same name finds the lock and is refused. A
// FIFO is the exception: written in place, without blocking, for its reader.
#pragma once

#include <string>

namespace navlet::cli {

class FileInPlace {
public:
    FileInPlace() = default;
    ~FileInPlace();
    FileInPlace(const FileInPlace&) = delete;
    FileInPlace& operator=(const FileInPlace&) = delete;

    /// Makes the new file beside `path` (opens a FIFO at `path`, refused
    /// when nobody reads it). Refused (the one-line reason returned) when
    /// `path` is a symbolic link, anything but a regular file or a FIFO, or
    /// locked by another writer; empty on success.
    std::string create(const std::string& path);
    /// Up to `n` bytes from the start of the file that is at `path` now;
    /// empty when there is none. For a check before putInPlace().
    std::string oldStart(std::size_t n) const;
    /// The new file's descriptor, for writing (non-blocking for a FIFO);
    /// -1 before create().
    int fd() const noexcept { return fd_; }
    /// Puts the new file in the place of `path`; empty on success. Until
    /// then `path` is untouched, and the new file goes with this object.
    std::string putInPlace();
    /// Closes the file (the lock goes with it); empty, or why it failed.
    std::string close();

private:
    std::string openFifo(const std::string& path);

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int old_ = -1;  ///< the file that was at `path`, locked while writing
    bool fifo_ = false;
};

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
#include "file_in_place.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace navlet::cli {

namespace {

constexpr const char* kBusy = "another navlet record is writing it";

// Takes the lock of the file in `fd` without waiting; empty, or why not.
std::string lock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? kBusy : std::strerror(errno);
    }
    return {};
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

}  // namespace

FileInPlace::~FileInPlace() {
    (void)close();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

std::string FileInPlace::create(const std::string& path) {
    path_ = path;
    // What is there now: nothing, or a regular file that nobody writes.
    // Never opened through a link, and locked from here to the end, so that
    // a second writer finds either it or the new file locked.
    old_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old_ < 0 && errno == ELOOP)
        return "a symbolic link (give the path of the file it leads to)";
    if (old_ < 0 && errno != ENOENT)
        return std::strerror(errno);
    if (old_ >= 0) {
        struct stat st {};
        if (::fstat(old_, &st) != 0)
            return std::strerror(errno);
        if (S_ISDIR(st.st_mode))
            return "is a directory";
        if (S_ISFIFO(st.st_mode))
            return openFifo(path);
        if (!S_ISREG(st.st_mode))
            return "not a regular file or a FIFO";
        if (std::string why = lock(old_); !why.empty())
            return why;
    }
    // The new file beside it, under a name nobody has.
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = folderOf(path);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::string name = folder + "/." + base + "." + suffix + ".part";
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            temporary_ = name;
            return lock(fd_);
        }
        if (errno != EEXIST)
            return folder + ": " + std::strerror(errno);
    }
    return folder + ": no free name for a new file";
}

std::string FileInPlace::openFifo(const std::string& path) {
    // A FIFO is written in place, for its reader; without blocking, so that
    // a reader that takes nothing cannot hold the writer for ever.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        return errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno);
    struct stat mine {
    }, seen{};
    if (::fstat(fd_, &mine) != 0 || ::fstat(old_, &seen) != 0 || mine.st_ino != seen.st_ino ||
        mine.st_dev != seen.st_dev)
        return "replaced while being opened";
    fifo_ = true;
    return lock(old_);
}

std::string FileInPlace::oldStart(std::size_t n) const {
    std::string out(n, '\0');
    ssize_t got = -1;
    do {
        got = old_ >= 0 && !fifo_ ? ::pread(old_, out.data(), n, 0) : 0;
    } while (got < 0 && errno == EINTR);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

std::string FileInPlace::putInPlace() {
    if (fifo_)
        return {};
    if (old_ >= 0) {
        // Replaces the name, whatever it is now; the old file is not opened
        // for writing, nor is a link followed.
        if (::rename(temporary_.c_str(), path_.c_str()) != 0)
            return std::strerror(errno);
        temporary_.clear();
        return {};
    }
    // Nothing was there: made only if nothing is there still (a second
    // writer that got there first holds its file's lock).
    if (::link(temporary_.c_str(), path_.c_str()) != 0) {
        if (errno == EEXIST)
            return kBusy;
        if (errno != EPERM && errno != ENOTSUP)
            return std::strerror(errno);
        // A file system without hard links.
        if (::rename(temporary_.c_str(), path_.c_str()) != 0)
            return std::strerror(errno);
        temporary_.clear();
        return {};
    }
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return {};
}

std::string FileInPlace::close() {
    std::string why;
    if (fd_ >= 0 && ::close(fd_) != 0)
        why = std::strerror(errno);
    fd_ = -1;
    if (old_ >= 0)
        ::close(old_);
    old_ = -1;
    return why;
}

}  // namespace navlet::cli

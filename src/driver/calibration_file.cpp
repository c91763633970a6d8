// SPDX-License-Identifier: MIT
// The calibration file (exactly the 22 bytes of the offset block, no header)
// and the auto-calibration switches.
//
// Saving never damages a good file: the block goes into a new file beside the
// target, is flushed to disk, and replaces the target by rename only when
// every step succeeded. What the process may not write is not replaced
// either: a file it may not write is refused, a writable file in a folder it
// may not write is written in place, and anything but a regular file (a
// device node, a FIFO) is written into, never replaced. A symbolic link stays
// in place; the file it points to is saved.
#include "driver/calibration.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bus/hold.hpp"
#include "core/fd.hpp"

namespace navletlib {

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t len) noexcept {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

/// Overwrite the start of a regular file, then cut it after the block. The
/// old contents are overwritten, never emptied first.
bool overwriteFile(int fd, const std::uint8_t* data, std::size_t len) noexcept {
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pwrite(fd, data + done, len - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd, static_cast<off_t>(len)) == 0 && ::fsync(fd) == 0;
}

/// Read until `len` bytes arrived, the file ended or an error occurred;
/// returns the count read.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t len) noexcept {
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = ::read(fd, data + got, len - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// A path with a zero byte inside cannot reach the file system unchanged:
/// the system would see only the part before it, a different file.
bool nameable(const std::string& path) noexcept {
    return path.find('\0') == std::string::npos;
}

/// Create a new file beside `target` under a name no one else uses. The name
/// is short and independent of the target's, so that a target whose name has
/// the longest length allowed still gets one. When it is to replace a file,
/// `existing` describes that file: the new one gets its permission bits and,
/// as far as the process may give it, its owner; else it gets the usual bits
/// of a new file. Returns the descriptor (or -1) and sets `name`.
int createTemporary(const std::string& target, const struct stat* existing, std::string& name) {
    const std::string directory = directoryOf(target);
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char leaf[48];
        std::snprintf(leaf, sizeof leaf, "/.navlet-%ld-%08x.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned>(entropy()));
        name = directory + leaf;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              existing != nullptr ? 0600 : 0666);
        if (fd >= 0) {
            if (existing != nullptr) {
                (void)::fchown(fd, existing->st_uid, existing->st_gid);
                (void)::fchmod(fd, existing->st_mode & 07777);
            }
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

/// Make the rename itself durable. Best effort: the new file is in place
/// whatever this reports.
void syncDirectory(const std::string& directory) noexcept {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

/// The path a rename must replace to save through `target`: the file a
/// symbolic link leads to, so that the link stays; else `target` itself.
std::string replaceablePath(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(target.c_str(), nullptr), &std::free);
        if (resolved) {
            return resolved.get();
        }
    }
    return target;
}

/// Write the block into a new file beside `target` and rename it over
/// `target`. Returns 1 when done, 0 when the new file could not be written
/// (`target` is untouched), -1 when the folder refused the new file or the
/// rename (nothing was changed either).
int replaceAtomically(const std::string& target, const struct stat* existing,
                      const BNO055::OffsetBlock& block) {
    std::string temporary;
    Fd file(createTemporary(target, existing, temporary));
    if (!file.valid()) {
        return -1;
    }
    const bool written =
        writeAll(file.get(), block.data(), block.size()) && ::fsync(file.get()) == 0;
    const bool closed = file.close();
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return 0;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return -1;
    }
    syncDirectory(directoryOf(target));
    return 1;
}

}  // namespace

namespace calibration {

bool saveFile(BNO055::Impl& d, std::string_view path) {
    BNO055::OffsetBlock block{};
    if (!readOffsets(d, block)) {
        d.log(LogLevel::Warning, "Failed to retrieve offsets. Sensor might not be configured.");
        return false;
    }

    const std::string target(path);
    const auto refuse = [&] {
        d.log(LogLevel::Error, "Failed to open calibration file for writing: " + target);
        return false;
    };
    const auto done = [&](bool written) {
        if (!written) {
            d.log(LogLevel::Error, "Failed to write calibration file: " + target);
            return false;
        }
        d.log(LogLevel::Info, "Successfully saved calibration to: " + target);
        return true;
    };
    if (!nameable(target)) {
        return refuse();
    }

    // Whether the process may write what is there decides, as an open for
    // writing does: a read-only file, a folder or a file on a read-only file
    // system is refused. A FIFO without a reader blocks here, as any writer
    // of one does.
    Fd existing(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!existing.valid()) {
        if (errno != ENOENT) {
            return refuse();
        }
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A link to a file that does not exist yet: create that file.
            Fd created(
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
            if (!created.valid()) {
                return refuse();
            }
            const bool written = overwriteFile(created.get(), block.data(), block.size());
            return done(created.close() && written);
        }
        const int outcome = replaceAtomically(target, nullptr, block);
        return outcome < 0 ? refuse() : done(outcome > 0);
    }

    struct stat st {};
    if (::fstat(existing.get(), &st) != 0) {
        return refuse();
    }
    if (!S_ISREG(st.st_mode)) {
        // A device node or a FIFO takes the block as a stream and stays.
        const bool written = writeAll(existing.get(), block.data(), block.size());
        return done(existing.close() && written);
    }
    const int outcome = replaceAtomically(replaceablePath(target), &st, block);
    if (outcome >= 0) {
        return done(outcome > 0);
    }
    // The folder takes no new file (or no rename), but the file itself may
    // be written: overwrite it where it is.
    const bool written = overwriteFile(existing.get(), block.data(), block.size());
    return done(existing.close() && written);
}

bool loadFile(BNO055::Impl& d, std::string_view path) {
    const std::string source(path);
    Fd file(nameable(source) ? ::open(source.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (!file.valid()) {
        d.log(LogLevel::Error, "Failed to open calibration file for reading: " + source);
        return false;
    }
    // Only the first 22 bytes count; anything behind them is ignored. The
    // count actually read decides, not the size the file system reports.
    BNO055::OffsetBlock block{};
    if (readUpTo(file.get(), block.data(), block.size()) < block.size()) {
        d.log(LogLevel::Error, "Invalid calibration file size (expected 22 bytes): " + source);
        return false;
    }
    file.close();
    writeOffsets(d, block);
    d.log(LogLevel::Info, "Successfully loaded calibration from: " + source);
    return true;
}

void autoSave(BNO055::Impl& impl) noexcept {
    if (!impl.autoCalibrationEnabled.load() || impl.autoCalibrationSaved.load()) {
        return;
    }
    try {
        const auto current = status(impl);
        if (!current || !current->isFullyCalibrated()) {
            // An unread status (the register layer has logged it): like a
            // failed burst, the next cycle tries again.
            return;
        }
        // The save detours through Config: no other configuration operation
        // may run meanwhile, or its change would be undone when the save
        // restores the mode it found.
        const BusHold hold(impl);
        if (!impl.autoCalibrationEnabled.load() || impl.autoCalibrationSaved.load()) {
            return;
        }
        impl.log(LogLevel::Info, "Sensor fully calibrated. Auto-saving calibration offsets...");
        if (saveFile(impl, impl.autoCalibrationPath)) {
            impl.autoCalibrationSaved.store(true);
        }
    } catch (const std::exception&) {
        // A lock failure or a throwing logger: the next cycle tries again.
    }
}

}  // namespace calibration

bool BNO055::saveCalibrationFile(std::string_view path) {
    return calibration::saveFile(*impl_, path);
}

bool BNO055::loadCalibrationFile(std::string_view path) {
    return calibration::loadFile(*impl_, path);
}

void BNO055::enableAutoCalibration(std::string_view path) {
    const BusHold hold(*impl_);  // the automatic save reads the path under it
    impl_->autoCalibrationPath.assign(path);
    impl_->autoCalibrationEnabled.store(true);
}

void BNO055::disableAutoCalibration() noexcept {
    impl_->autoCalibrationEnabled.store(false);
}

}  // namespace navletlib

// The calibration file (exactly the 22 bytes of the offset block, no header)
// and the auto-calibration switches.
//
// Saving never damages a good file: the block goes into a new file beside the
// target, is flushed to disk, and replaces the target by rename only when
// every step succeeded.
#include "driver/impl.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace navletlib {

namespace {

/// A descriptor closed on every path out of scope unless released.
class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    /// Close now and report whether the close succeeded.
    bool close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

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
/// the longest length allowed still gets one. The file gets the target's
/// permission bits when the target exists, else the usual ones of a new file.
/// Returns the descriptor (or -1) and sets `name`.
int createTemporary(const std::string& target, std::string& name) {
    if (!nameable(target)) {
        return -1;
    }
    const std::string directory = directoryOf(target);
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char leaf[48];
        std::snprintf(leaf, sizeof leaf, "/.navlet-%ld-%08x.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned>(entropy()));
        name = directory + leaf;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat existing {};
            if (::stat(target.c_str(), &existing) == 0) {
                (void)::fchmod(fd, existing.st_mode & 07777);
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

}  // namespace

bool BNO055::saveCalibrationFile(std::string_view path) {
    Impl& d = *impl_;
    OffsetBlock block{};
    if (!getSensorOffsets(block)) {
        d.log(LogLevel::Warning, "Failed to retrieve offsets. Sensor might not be configured.");
        return false;
    }

    const std::string target(path);
    std::string temporary;
    Fd file(createTemporary(target, temporary));
    if (!file.valid()) {
        d.log(LogLevel::Error, "Failed to open calibration file for writing: " + target);
        return false;
    }
    const bool written =
        writeAll(file.get(), block.data(), block.size()) && ::fsync(file.get()) == 0;
    const bool closed = file.close();
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        d.log(LogLevel::Error, "Failed to write calibration file: " + target);
        return false;
    }
    syncDirectory(directoryOf(target));
    d.log(LogLevel::Info, "Successfully saved calibration to: " + target);
    return true;
}

bool BNO055::loadCalibrationFile(std::string_view path) {
    Impl& d = *impl_;
    const std::string source(path);
    Fd file(nameable(source) ? ::open(source.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (!file.valid()) {
        d.log(LogLevel::Error, "Failed to open calibration file for reading: " + source);
        return false;
    }
    // Only the first 22 bytes count; anything behind them is ignored. The
    // count actually read decides, not the size the file system reports.
    OffsetBlock block{};
    if (readUpTo(file.get(), block.data(), block.size()) < block.size()) {
        d.log(LogLevel::Error, "Invalid calibration file size (expected 22 bytes): " + source);
        return false;
    }
    file.close();
    setSensorOffsets(block);
    d.log(LogLevel::Info, "Successfully loaded calibration from: " + source);
    return true;
}

void BNO055::enableAutoCalibration(std::string_view path) {
    const auto config = impl_->configLock(); // the automatic save reads the path under it
    impl_->autoCalibrationPath.assign(path);
    impl_->autoCalibrationEnabled.store(true);
}

void BNO055::disableAutoCalibration() noexcept {
    impl_->autoCalibrationEnabled.store(false);
}

}  // namespace navletlib

// SPDX-License-Identifier: MIT
#include "calibration_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus.hpp"

namespace navlet::cli {

namespace {

// Reads a calibration file into an offset block, checks whether a path can be saved to, and prints
// a block as text. Reading gathers up to one byte more than the block holds, then judges length,
// radii and excess bytes in that order, giving back either the block or one line of reason. The
// save check opens nothing but a FIFO and writes no data. The radius check and the printed list
// decode values through the same helper, so the order of these names has to match the order of the
// values in the block.
constexpr std::array<const char*, 11> kNames{"accel offset x", "accel offset y", "accel offset z",
                                             "mag offset x",   "mag offset y",   "mag offset z",
                                             "gyro offset x",  "gyro offset y",  "gyro offset z",
                                             "accel radius",   "mag radius"};
constexpr std::size_t kAccelRadius = 9;  ///< value index in the block
constexpr std::size_t kMagRadius = 10;
constexpr int kAccelRadiusLimit = 1000;
constexpr int kMagRadiusLimit = 960;

int valueAt(const navletlib::BNO055::OffsetBlock& block, std::size_t index) {
    // The low byte comes first, and the cast restores the sign: bytes 0x18 0xFC join to 0xFC18,
    // which is 64536, and become -1000.
    return static_cast<std::int16_t>(block[2 * index] | block[2 * index + 1] << 8);
}

/// Closes a descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        // A negative descriptor means the open failed, so there is nothing to close.
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::variant<navletlib::BNO055::OffsetBlock, std::string> readCalibrationFile(
    const std::string& path, bool force) {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return path + ": " + std::strerror(errno);
    struct stat st {};
    // A directory opens for reading without an error, so it has to be caught here to get a clear
    // message. If fstat itself fails, the reads below decide.
    if (::fstat(file.fd, &st) == 0 && S_ISDIR(st.st_mode))
        return path + ": is a directory, not a calibration file";

    // One read of the whole file (it may be a pipe), never more than the
    // block and one byte: whether more follows (a bigger file, /dev/zero).
    navletlib::BNO055::OffsetBlock block{};
    std::size_t got = 0;
    bool more = false;
    for (;;) {
        char extra = 0;
        // A pipe may deliver the block in pieces, say 10 bytes and then 12, so each read asks for
        // what is still lacking. Once the block is full, the probe goes into a separate byte and
        // leaves the block untouched.
        const ssize_t n = got < block.size()
                              ? ::read(file.fd, block.data() + got, block.size() - got)
                              : ::read(file.fd, &extra, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return path + ": " + std::strerror(errno);
        if (n == 0)
            break;
        // The byte just read lies beyond the block: note that it exists and stop before it is
        // counted in `got`.
        if (got == block.size()) {
            more = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Not even `force` gets past this, since the rest of the block would be zeros that the file
    // never held.
    if (got < block.size()) {
        return path + ": " + std::to_string(got) + " bytes; a calibration file holds " +
               std::to_string(block.size());
    }
    if (!force) {
        const int accel = valueAt(block, kAccelRadius);
        const int mag = valueAt(block, kMagRadius);
        // The limits themselves are accepted: an accel radius of -1000 passes, -1001 does not.
        // This comes before the excess check, so a long unrelated file is usually refused for its
        // content.
        if (std::abs(accel) > kAccelRadiusLimit || std::abs(mag) > kMagRadiusLimit) {
            return path + ": not a calibration file (accel radius " + std::to_string(accel) +
                   ", mag radius " + std::to_string(mag) + "; the chip's are within ±" +
                   std::to_string(kAccelRadiusLimit) + " and ±" + std::to_string(kMagRadiusLimit) +
                   "; --force loads it anyway)";
        }
    }
    if (more && !force) {
        return path + ": more than " + std::to_string(block.size()) +
               " bytes; a calibration file holds " + std::to_string(block.size()) +
               " (--force loads the first " + std::to_string(block.size()) + ")";
    }
    if (more) {
        complain("warning: " + path + " holds more than " + std::to_string(block.size()) +
                 " bytes; only the first " + std::to_string(block.size()) + " are used");
    }
    return block;
}

std::string saveTargetProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return "is a directory";
        if (S_ISFIFO(st.st_mode)) {
            // Opening a FIFO that nobody reads would wait for a reader, in a
            // step that a stop signal does not cut short. Without blocking,
            // that open fails at once (ENXIO) instead.
            const FileDescriptor fifo{::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)};
            if (fifo.fd < 0)
                return errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno);
        }
        // Renaming over a file needs only the folder's permission, so without this test a
        // read-only file would be replaced.
        if (::access(path.c_str(), W_OK) != 0)
            return std::strerror(errno);
    }
    // The new file is written beside the old one and renamed over it.
    const auto slash = path.find_last_of('/');
    // "cal.bin" gives ".", "/cal.bin" gives "/" and "out/cal.bin" gives "out". The root needs its
    // own case because the text before its slash is empty.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    // Creating an entry in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return folder + ": " + std::strerror(errno);
    return {};
}

std::string describeBlock(const navletlib::BNO055::OffsetBlock& block) {
    std::string out;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "  %-15s %6d\n", kNames[i], valueAt(block, i));
        out += line;
    }
    return out;
}

}  // namespace navlet::cli

// navlet offsets load|save FILE: the calibration file and the chip.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands.hpp"
#include "exit_codes.hpp"

namespace navlet::cli {

namespace {

// Moves one calibration block between a file and the chip. Loading checks the file's access and
// size before opening the link, hands the path to the device, then lists the bytes read during the
// check. Any other action saves: it opens the link, notes incomplete calibration, has the device
// write the file and lists what can be read back.
constexpr std::size_t kBlockSize = 22;

/// The eleven values of an offset block, named as the chip lays them out.
void printBlock(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::array<const char*, 11> names{"accel offset x", "accel offset y", "accel offset z",
                                                       "mag offset x",   "mag offset y",   "mag offset z",
                                                       "gyro offset x",  "gyro offset y",  "gyro offset z",
                                                       "accel radius",   "mag radius"};
    // A value is printed only when both its bytes are there: 21 bytes give ten values, since the
    // eleventh needs index 21. Bytes past the eleventh value are ignored.
    for (std::size_t i = 0; i < names.size() && 2 * i + 1 < bytes.size(); ++i) {
        // Low byte first, and the cast restores the sign: F6 FF becomes 0xFFF6, printed as -10.
        const auto v = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        std::printf("  %-15s %6d\n", names[i], v);
    }
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int runOffsets(const BusOptions& bus, OffsetsAction action, const std::string& file) {
    if (action == OffsetsAction::Load) {
        // Check the file before the chip is started: a bad file is named at once.
        if (const std::string why = accessProblem(file, false); !why.empty()) {
            complain(file + ": " + why);
            return kExitBadFile;
        }
        const auto bytes = readAll(file);
        if (bytes.size() < kBlockSize) {
            complain(file + ": " + std::to_string(bytes.size()) + " bytes; a calibration file holds " +
                     std::to_string(kBlockSize));
            return kExitBadFile;
        }
        if (bytes.size() > kBlockSize) {
            complain("warning: " + file + " holds " + std::to_string(bytes.size()) + " bytes; only the first " +
                     std::to_string(kBlockSize) + " are used");
        }
        Connection link(bus);
        // The code from open() is passed on unchanged as the command's exit code.
        if (const int rc = link.open(); rc != kExitOk) return rc;
        if (!link.device().loadCalibrationFile(file)) {
            complain("cannot load the offsets from " + file + link.problemSuffix());
            return kExitFailed;
        }
        std::printf("offsets loaded from %s into the BNO055 on %s\n", file.c_str(), link.describe().c_str());
        printBlock(bytes);
        std::printf("(the chip keeps them until it is reset or powered off; other navlet commands reset it,\n"
                    " so give them --offsets %s instead)\n",
                    file.c_str());
        return kExitOk;
    }

    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk) return rc;
    // The status is only advice: neither an incomplete calibration nor an IMUError here stops the
    // save.
    try {
        const auto c = link.device().getCalibrationStatus();
        if (!c.isFullyCalibrated()) {
            complain("note: the chip is not fully calibrated (sys " + std::to_string(c.sys) + " gyro " +
                     std::to_string(c.gyro) + " accel " + std::to_string(c.accel) + " mag " + std::to_string(c.mag) +
                     "); 'navlet calibrate --save FILE' saves once it is");
        }
    } catch (const navletlib::IMUError&) {
        // The save below reports the failing link.
    }
    if (!link.device().saveCalibrationFile(file)) {
        complain("cannot save the offsets to " + file + link.problemSuffix());
        return kExitFailed;
    }
    std::printf("offsets of the BNO055 on %s saved to %s\n", link.describe().c_str(), file.c_str());
    // Read back from the file, so the listing shows what was stored.
    printBlock(readAll(file));
    return kExitOk;
}

} // namespace navlet::cli

// The calibration file: exactly the 22 offset bytes, a save that never
// damages the previous file, loads of short, empty and long files, and the
// automatic load of auto-calibration.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver_fixture.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::LogLevel;
using navletlib::OpMode;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t OFFSETS = chipreg::OFFSETS;

Bytes chipOffsets(const navletsim::VirtualChip& chip) {
    Bytes out;
    for (std::size_t i = 0; i < chipreg::OFFSETS_LEN; ++i) {
        out.push_back(chip.peek(0, static_cast<std::uint8_t>(OFFSETS + i)));
    }
    return out;
}

Bytes pattern(std::size_t n, std::uint8_t first) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A device on a fully calibrated chip (it reports plausible offsets) and a
/// fresh folder for files.
class CalibrationFile : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/navlet-calibration-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sim_.chip->setCalibrationLevels(3, 3, 3, 3);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const char* name) const { return (dir_ / name).string(); }
    static Bytes plausible() {
        const auto block = navletsim::VirtualChip::plausibleOffsets();
        return Bytes(block.begin(), block.end());
    }

    fs::path dir_;
    SimDevice sim_;
};

TEST_F(CalibrationFile, SaveThenLoadMovesExactlyTheTwentyTwoBytes) {
    const std::string path = file("imu.cal");
    writeFile(path, pattern(40, 0x80));  // an older, longer file is replaced
    ::chmod(path.c_str(), 0640);

    ASSERT_TRUE(sim_.device.saveCalibrationFile(path));
    EXPECT_EQ(readFile(path), plausible());
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"imu.cal"})
        << "no temporary file left behind";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";
    EXPECT_EQ(sim_.log.count("Successfully saved calibration to: " + path), 1);

    sim_.device.setSensorOffsets(BNO055::OffsetBlock{});
    ASSERT_EQ(chipOffsets(*sim_.chip), Bytes(22, 0));
    sim_.chip->clearLog();
    ASSERT_TRUE(sim_.device.loadCalibrationFile(path));
    EXPECT_EQ(chipOffsets(*sim_.chip), plausible());
    EXPECT_EQ(sim_.log.count("Successfully loaded calibration from: " + path), 1);
    std::size_t blockWrites = 0;
    for (const auto& row : sim_.chip->writes()) {
        blockWrites += row.reg == OFFSETS && row.bytes == plausible() ? 1 : 0;
    }
    EXPECT_EQ(blockWrites, 1u);
}

TEST_F(CalibrationFile, AFileBeyondTwoGibibytesLoadsAndIsReplacedKeepingItsPermissions) {
    // Sizes past 2^31 bytes need 64-bit file offsets on 32-bit targets; the
    // file is sparse, so it costs no disk space.
    const std::string path = file("huge.cal");
    writeFile(path, pattern(22, 0x30));
    fs::resize_file(path, std::uintmax_t{3} << 30);
    ::chmod(path.c_str(), 0640);

    ASSERT_TRUE(sim_.device.loadCalibrationFile(path));
    EXPECT_EQ(chipOffsets(*sim_.chip), pattern(22, 0x30));

    ASSERT_TRUE(sim_.device.saveCalibrationFile(path));
    EXPECT_EQ(readFile(path), pattern(22, 0x30));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";
}

TEST_F(CalibrationFile, LoadNeedsAtLeastTwentyTwoBytesAndUsesOnlyThose) {
    struct Case {
        const char* name;
        std::optional<Bytes> contents;  // nullopt: no file
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {"21 bytes", pattern(21, 1), false, "Invalid calibration file size (expected 22 bytes): "},
        {"empty", Bytes{}, false, "Invalid calibration file size (expected 22 bytes): "},
        {"missing", std::nullopt, false, "Failed to open calibration file for reading: "},
        {"30 bytes", pattern(30, 0x40), true, "Successfully loaded calibration from: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name);
        if (c.contents) {
            writeFile(path, *c.contents);
        }
        sim_.device.setSensorOffsets(BNO055::OffsetBlock{});
        sim_.chip->clearLog();
        sim_.log.clear();

        EXPECT_EQ(sim_.device.loadCalibrationFile(path), c.ok);
        ASSERT_EQ(sim_.log.entries().size(), 1u);
        EXPECT_EQ(sim_.log.entries()[0].text, c.message + path);
        EXPECT_EQ(sim_.log.entries()[0].level, c.ok ? LogLevel::Info : LogLevel::Error);
        if (c.ok) {
            EXPECT_EQ(chipOffsets(*sim_.chip),
                      Bytes(c.contents->begin(), c.contents->begin() + 22));
        } else {
            EXPECT_TRUE(sim_.chip->writes().empty()) << "the chip is not touched";
        }
    }
}

TEST_F(CalibrationFile, SavingIntoAMissingFolderFailsAfterReadingTheOffsets) {
    const std::string path = file("no-such-folder/imu.cal");
    sim_.chip->clearLog();
    EXPECT_FALSE(sim_.device.saveCalibrationFile(path));
    EXPECT_EQ(sim_.log.texts(),
              std::vector<std::string>{"Failed to open calibration file for writing: " + path});
    EXPECT_EQ(sim_.chip->writes().size(), 2u) << "the chip went through CONFIG and back";
    EXPECT_TRUE(sim_.impl().offsetsValid);
    EXPECT_EQ(Bytes(sim_.impl().cachedOffsets.begin(), sim_.impl().cachedOffsets.end()),
              plausible());
}

TEST_F(CalibrationFile, SavingWithoutOffsetsCreatesNoFile) {
    const std::string path = file("imu.cal");
    sim_.probe->present = false;
    EXPECT_FALSE(sim_.device.saveCalibrationFile(path));
    sim_.probe->present = true;
    const auto* warning =
        sim_.log.find("Failed to retrieve offsets. Sensor might not be configured.");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->level, LogLevel::Warning);
    EXPECT_TRUE(listing(dir_).empty());
}

/// Result of a save run in a child process whose file size limit is `limit`
/// bytes (SIGXFSZ ignored, so an oversized write fails with EFBIG).
struct ChildSave {
    bool ok;
    std::string messages;
};

ChildSave saveWithFileSizeLimit(BNO055& device, LogSink& log, const std::string& path,
                                rlim_t limit) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {true, ""};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        log.clear();
        std::string report = device.saveCalibrationFile(path) ? "1" : "0";
        for (const auto& e : log.entries()) {
            report += (e.level == LogLevel::Error ? "E:" : "-:") + e.text + "\n";
        }
        const ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[512];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    if (report.empty()) {
        ADD_FAILURE() << "no report from the child";
        return {true, ""};
    }
    return {report[0] == '1', report.substr(1)};
}

TEST_F(CalibrationFile, AFailedWriteKeepsThePreviousFile) {
    const std::string path = file("imu.cal");
    const Bytes previous = pattern(22, 0xA0);
    writeFile(path, previous);
    for (const rlim_t limit : {rlim_t{0}, rlim_t{21}}) {
        SCOPED_TRACE(limit);
        const ChildSave child = saveWithFileSizeLimit(sim_.device, sim_.log, path, limit);
        EXPECT_FALSE(child.ok);
        EXPECT_EQ(child.messages, "E:Failed to write calibration file: " + path + "\n");
        EXPECT_EQ(readFile(path), previous);
        EXPECT_EQ(listing(dir_), std::vector<std::string>{"imu.cal"})
            << "the temporary file is removed";
    }
}

TEST_F(CalibrationFile, AutoCalibrationSwitchesAndTheLoadInBegin) {
    auto& r = sim_.impl();
    const std::string path = file("auto.cal");
    EXPECT_FALSE(r.autoCalibrationEnabled);
    EXPECT_FALSE(r.autoCalibrationSaved);

    sim_.device.enableAutoCalibration(path);  // Off -> Armed
    EXPECT_TRUE(r.autoCalibrationEnabled);
    EXPECT_FALSE(r.autoCalibrationSaved);
    EXPECT_EQ(r.autoCalibrationPath, path);

    r.autoCalibrationSaved = true;         // as the all-data reader does after its save
    sim_.device.disableAutoCalibration();  // Saved -> Off, the rest kept
    EXPECT_FALSE(r.autoCalibrationEnabled);
    EXPECT_TRUE(r.autoCalibrationSaved);
    EXPECT_EQ(r.autoCalibrationPath, path);
    sim_.device.enableAutoCalibration(path);  // Off -> Saved: switching does not re-arm
    EXPECT_TRUE(r.autoCalibrationSaved);

    // begin re-arms and loads the file after the final mode switch.
    const Bytes stored = pattern(22, 0x10);
    writeFile(path, stored);
    ASSERT_TRUE(sim_.device.begin(OpMode::NDOF));
    EXPECT_FALSE(r.autoCalibrationSaved);
    EXPECT_EQ(chipOffsets(*sim_.chip), stored);
    EXPECT_EQ(sim_.device.getMode(), OpMode::NDOF);

    // A missing file only logs the load's error; begin still succeeds.
    fs::remove(path);
    sim_.chip->clearLog();
    sim_.log.clear();
    ASSERT_TRUE(sim_.device.begin(OpMode::NDOF));
    const auto* error = sim_.log.find("Failed to open calibration file for reading: " + path);
    ASSERT_NE(error, nullptr);
    const auto writes = sim_.chip->writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(describe(writes.back().page, writes.back().reg, writes.back().bytes),
              describe(0, chipreg::OPR_MODE, {0x0C}));
    EXPECT_GT(error->time, writes.back().time) << "logged after the mode switch";

    // Switched off: begin loads nothing.
    writeFile(path, stored);
    sim_.device.disableAutoCalibration();
    sim_.log.clear();
    ASSERT_TRUE(sim_.device.begin(OpMode::NDOF));
    EXPECT_TRUE(sim_.log.texts().empty());
    EXPECT_EQ(chipOffsets(*sim_.chip), Bytes(22, 0))
        << "the reset cleared the offsets and nothing wrote them";
}

}  // namespace

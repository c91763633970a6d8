// SPDX-License-Identifier: MIT
// The calibration file: exactly the 22 offset bytes, a save that never
// damages the previous file nor replaces what it may not, loads of short, empty and long files, and
// the automatic load of auto-calibration.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cases.hpp"
#include "driver_fixture.hpp"
#include "wait.hpp"

using namespace drivertest;
using navletlib::BNO055;
using navletlib::LogLevel;
using navletlib::OpMode;
namespace fs = std::filesystem;

namespace {

using support::chipOffsets;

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
    void SetUp() override { sim_.chip->setCalibrationLevels(3, 3, 3, 3); }

    std::string file(const char* name) const { return (dir_ / name).string(); }
    static Bytes plausible() {
        const auto block = navletsim::VirtualChip::plausibleOffsets();
        return Bytes(block.begin(), block.end());
    }

    support::TempDir tmp_{"navlet-calibration"};
    const fs::path dir_ = tmp_.path();
    SimDevice sim_;
};

TEST_F(CalibrationFile, SaveThenLoadMovesExactlyTheTwentyTwoBytes) {
    const std::string path = file("imu.cal");
    writeFile(path, pattern(40, 0x80));  // an older, longer file is replaced
    ::chmod(path.c_str(), 0640);
    // Saved by root, another user's file stays that user's.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }

    ASSERT_TRUE(sim_.device.saveCalibrationFile(path));
    EXPECT_EQ(readFile(path), plausible());
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"imu.cal"})
        << "no temporary file left behind";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";
    if (asRoot) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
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

struct LoadCase {
    const char* name;
    std::optional<Bytes> contents;  // nullopt: no file
    bool ok;
    std::string message;
};

class CalibrationFileLoad : public CalibrationFile,
                            public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CalibrationFileLoad, NeedsAtLeastTwentyTwoBytesAndUsesOnlyThose) {
    const LoadCase& c = GetParam();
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
        EXPECT_EQ(chipOffsets(*sim_.chip), Bytes(c.contents->begin(), c.contents->begin() + 22));
    } else {
        EXPECT_TRUE(sim_.chip->writes().empty()) << "the chip is not touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationFileLoad,
    ::testing::Values(
        LoadCase{"Bytes21", pattern(21, 1), false,
                 "Invalid calibration file size (expected 22 bytes): "},
        LoadCase{"Empty", Bytes{}, false, "Invalid calibration file size (expected 22 bytes): "},
        LoadCase{"Missing", std::nullopt, false, "Failed to open calibration file for reading: "},
        LoadCase{"Bytes30", pattern(30, 0x40), true, "Successfully loaded calibration from: "}),
    support::CaseName{});

TEST_F(CalibrationFile, SavingIntoAMissingFolderFailsAfterReadingTheOffsets) {
    const std::string path = file("no-such-folder/imu.cal");
    sim_.chip->clearLog();
    EXPECT_FALSE(sim_.device.saveCalibrationFile(path));
    EXPECT_EQ(sim_.log.texts(),
              std::vector<std::string>{"Failed to open calibration file for writing: " + path});
    EXPECT_EQ(sim_.chip->writes().size(), 2u) << "the chip went through CONFIG and back";

    // The block read is recorded all the same: a reconnection writes it back.
    sim_.chip->clearLog();
    sim_.chip->injectFault(refusal(navletsim::Match::Reads, 3));
    EXPECT_TRUE(sim_.device.getTemperatureNoexcept());
    const auto writes = sim_.chip->writes();
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const navletsim::WriteRow& w) {
        return w.page == 0 && w.reg == chipreg::OFFSETS && w.bytes == plausible();
    }));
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

/// Result of a save run in a child process.
struct ChildSave {
    bool ok;
    std::string messages;
};

/// Saves in a forked child after `prepare` (the child's own limits or user)
/// and reports the result and every message, "E:" marking errors.
ChildSave saveInChild(BNO055& device, LogSink& log, const std::string& path,
                      const std::function<bool()>& prepare) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {true, ""};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report = "X";
        if (prepare()) {
            log.clear();
            report = device.saveCalibrationFile(path) ? "1" : "0";
            for (const auto& e : log.entries()) {
                report += (e.level == LogLevel::Error ? "E:" : "-:") + e.text + "\n";
            }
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
    if (report.empty() || report[0] == 'X') {
        ADD_FAILURE() << "the child could not prepare its save";
        return {true, ""};
    }
    return {report[0] == '1', report.substr(1)};
}

/// A file size limit of `limit` bytes, SIGXFSZ ignored: an oversized write
/// fails with EFBIG.
std::function<bool()> fileSizeLimit(rlim_t limit) {
    return [limit] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
    };
}

/// The user the permission cases save as: "nobody" when the suite runs as
/// root (root may write every file), else the suite's own user.
struct Saver {
    uid_t uid;
    gid_t gid;
    bool drop;
};

std::optional<Saver> saver() {
    if (::geteuid() != 0) {
        return Saver{::geteuid(), ::getegid(), false};
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) {
        return std::nullopt;
    }
    return Saver{pw->pw_uid, pw->pw_gid, true};
}

std::function<bool()> becomeSaver(const Saver& who) {
    return [who] {
        return !who.drop ||
               (::setgroups(0, nullptr) == 0 && ::setresgid(who.gid, who.gid, who.gid) == 0 &&
                ::setresuid(who.uid, who.uid, who.uid) == 0);
    };
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

/// The most bytes the saving process may write to a file.
class FailedWrite : public CalibrationFile, public ::testing::WithParamInterface<rlim_t> {};

TEST_P(FailedWrite, KeepsThePreviousFile) {
    const std::string path = file("imu.cal");
    const Bytes previous = pattern(22, 0xA0);
    writeFile(path, previous);
    const ChildSave child = saveInChild(sim_.device, sim_.log, path, fileSizeLimit(GetParam()));
    EXPECT_FALSE(child.ok);
    EXPECT_EQ(child.messages, "E:Failed to write calibration file: " + path + "\n");
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"imu.cal"})
        << "the temporary file is removed";
}

INSTANTIATE_TEST_SUITE_P(FileSizeLimit, FailedWrite, ::testing::Values(rlim_t{0}, rlim_t{21}),
                         [](const ::testing::TestParamInfo<rlim_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

// Replacing the file is kept for a file the process may write in a folder it
// may write; a file it may not write is refused, as an open would refuse it
// (a read-only file protects a known-good calibration); a writable file in a
// folder it may not write is written in place.
enum class SaveOutcome { Replaced, InPlace, Untouched, Absent };

struct PermissionCase {
    const char* name;
    std::optional<mode_t> fileMode;  // nullopt: no file yet
    mode_t folderMode;
    bool ok;
    const char* message;  // the path follows
    SaveOutcome outcome;
};

class SavePermissions : public CalibrationFile,
                        public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(SavePermissions, DecideBetweenReplacingWritingInPlaceAndRefusing) {
    const PermissionCase& c = GetParam();
    const auto who = saver();
    if (!who) {
        GTEST_SKIP() << "running as root and there is no user 'nobody' to save as";
    }
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the saver must reach the case folder
    const Bytes previous = pattern(40, 0x80);
    const fs::path folder = dir_ / "case";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), who->uid, who->gid), 0);
    const std::string path = (folder / "imu.cal").string();
    ino_t inode = 0;
    if (c.fileMode) {
        writeFile(path, previous);
        ASSERT_EQ(::chown(path.c_str(), who->uid, who->gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), *c.fileMode), 0);
        inode = statOf(path).st_ino;
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const ChildSave child = saveInChild(sim_.device, sim_.log, path, becomeSaver(*who));
    ::chmod(folder.c_str(), 0755);  // for the clean-up

    EXPECT_EQ(child.ok, c.ok);
    EXPECT_EQ(child.messages, (c.ok ? "-:" : "E:") + std::string(c.message) + path + "\n");
    EXPECT_EQ(listing(folder), c.outcome == SaveOutcome::Absent
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{"imu.cal"})
        << "no temporary file is left";
    switch (c.outcome) {
        case SaveOutcome::Replaced:
            EXPECT_EQ(readFile(path), plausible());
            EXPECT_NE(statOf(path).st_ino, inode) << "a new file took the old one's place";
            EXPECT_EQ(statOf(path).st_mode & 07777, *c.fileMode);
            break;
        case SaveOutcome::InPlace:
            EXPECT_EQ(readFile(path), plausible());
            EXPECT_EQ(statOf(path).st_ino, inode);
            break;
        case SaveOutcome::Untouched:
            EXPECT_EQ(readFile(path), previous);
            EXPECT_EQ(statOf(path).st_ino, inode);
            break;
        case SaveOutcome::Absent:
            break;
    }
}

constexpr const char* kSaved = "Successfully saved calibration to: ";
constexpr const char* kRefused = "Failed to open calibration file for writing: ";

INSTANTIATE_TEST_SUITE_P(Modes, SavePermissions,
                         ::testing::Values(PermissionCase{"WritableFileWritableFolder", 0640, 0755,
                                                          true, kSaved, SaveOutcome::Replaced},
                                           PermissionCase{"ReadOnlyFileWritableFolder", 0440, 0755,
                                                          false, kRefused, SaveOutcome::Untouched},
                                           PermissionCase{"WritableFileReadOnlyFolder", 0640, 0555,
                                                          true, kSaved, SaveOutcome::InPlace},
                                           PermissionCase{"NoFileReadOnlyFolder", std::nullopt,
                                                          0555, false, kRefused,
                                                          SaveOutcome::Absent}),
                         support::CaseName{});

// Only a regular file is ever replaced. A FIFO or a device node at the path
// (as /dev/null is) gets the block written into it and stays what it was; a
// folder cannot be opened for writing and is refused.
TEST_F(CalibrationFile, WhatIsNotARegularFileIsNeverReplaced) {
    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(sim_.device.saveCalibrationFile(fifo));
    Bytes got(64);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, plausible());
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    std::vector<std::string> names{"fifo"};

    // Making a device node takes root, as CI has; elsewhere the FIFO stands for it.
    const std::string node = file("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        EXPECT_TRUE(sim_.device.saveCalibrationFile(node));
        const struct stat st = statOf(node);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
        names.push_back("null");
    }

    const std::string folder = file("folder");
    fs::create_directory(folder);
    sim_.log.clear();
    EXPECT_FALSE(sim_.device.saveCalibrationFile(folder));
    EXPECT_EQ(sim_.log.texts(),
              std::vector<std::string>{"Failed to open calibration file for writing: " + folder});
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    names.push_back("folder");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listing(dir_), names) << "no temporary file is left";
}

// A symbolic link stays a link: the file it points to receives the block,
// and is created when the link points to nothing yet.
TEST_F(CalibrationFile, ASymbolicLinkIsKeptAndTheFileItPointsToSaved) {
    fs::create_directory(dir_ / "real");
    writeFile(dir_ / "real" / "imu.cal", pattern(40, 0x80));
    fs::create_symlink("real/imu.cal", dir_ / "link.cal");
    fs::create_symlink("real/new.cal", dir_ / "dangling.cal");
    for (const char* link : {"link.cal", "dangling.cal"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(sim_.device.saveCalibrationFile(file(link)));
        EXPECT_TRUE(fs::is_symlink(dir_ / link));
        EXPECT_EQ(readFile(file(link)), plausible());
    }
    EXPECT_EQ(listing(dir_ / "real"), (std::vector<std::string>{"imu.cal", "new.cal"}));
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"dangling.cal", "link.cal", "real"}));
}

TEST_F(CalibrationFile, AutoCalibrationSwitchesAndTheLoadInBegin) {
    const std::string path = file("auto.cal");
    const std::string saved = "Successfully saved calibration to: " + path;
    // The all-data reader runs until it has saved, once the chip reports
    // full calibration.
    const auto saveByReader = [&] {
        sim_.chip->setCalibrationLevels(3, 3, 3, 3);
        const int before = sim_.log.count(saved);
        ASSERT_TRUE(sim_.device.startAsyncReading(100.0, nullptr));
        EXPECT_TRUE(support::waitFor([&] { return sim_.log.count(saved) > before; }));
        sim_.device.stopAsyncReading();
    };
    sim_.device.enableAutoCalibration(path);  // Off -> Armed
    ASSERT_NO_FATAL_FAILURE(saveByReader());  // Armed -> Saved

    // begin re-arms and loads the file after the final mode switch.
    const Bytes stored = pattern(22, 0x10);
    writeFile(path, stored);
    ASSERT_TRUE(sim_.device.begin(OpMode::NDOF));
    EXPECT_EQ(chipOffsets(*sim_.chip), stored);
    EXPECT_EQ(sim_.device.getMode(), OpMode::NDOF);
    ASSERT_NO_FATAL_FAILURE(saveByReader()) << "armed again";
    EXPECT_EQ(readFile(path), stored) << "the chip's block, the one loaded";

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

    // Switched off: begin loads nothing, and writes the block it recorded
    // at the first load, as a reconnection would.
    writeFile(path, pattern(22, 0x40));
    sim_.device.disableAutoCalibration();
    sim_.log.clear();
    ASSERT_TRUE(sim_.device.begin(OpMode::NDOF));
    EXPECT_TRUE(sim_.log.texts().empty());
    EXPECT_EQ(chipOffsets(*sim_.chip), stored);
}

}  // namespace

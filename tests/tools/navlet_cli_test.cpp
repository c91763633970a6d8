// The navlet program as users run it: each subcommand as a child process
// against the built-in virtual chip or a `navlet sim` in another process,
// and the bad inputs each gives one line and a defined exit code for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using navlet::testing::Background;
using navlet::testing::Finished;
using navlet::testing::lines;
using navlet::testing::run;

// The exit codes the program documents in its --help.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoDevice = 3;
constexpr int kBadFile = 4;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

const std::string& navlet() {
    static const std::string path = env("NAVLET_EXE");
    return path;
}

std::vector<std::string> cmd(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{navlet()};
    argv.insert(argv.end(), args);
    return argv;
}

std::string describe(const Finished& f) {
    return "exit " + std::to_string(f.exitCode) + "\n--- stdout\n" + f.out + "--- stderr\n" + f.err;
}

/// A fresh directory for the files of one test.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "navlet-cli-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The one-line complaint every failure ends with: exactly one line on
/// standard error, starting with the program's name, nothing on standard output.
void expectOneLine(const Finished& f, int code, const std::string& mentions) {
    EXPECT_EQ(f.exitCode, code) << describe(f);
    const auto errLines = lines(f.err);
    ASSERT_EQ(errLines.size(), 1u) << describe(f);
    EXPECT_EQ(errLines[0].rfind("navlet: ", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(mentions), std::string::npos) << errLines[0];
    EXPECT_EQ(f.out, "");
}

class NavletCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(navlet().empty()) << "NAVLET_EXE names the program under test";
    }
};

// --- Bad input: no chip is started for any of these ------------------------------

TEST_F(NavletCli, BadCommandLinesAreUsageErrors) {
    struct Row {
        std::vector<std::string> args;
        const char* mentions;
    };
    const std::vector<Row> rows{
        {{"info", "--bogus"}, "--bogus"},
        {{}, "subcommand is required"},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
        {{"offsets", "show", "x.bin"}, "unknown subcommand 'show'"},
        {{"info", "--i2c", "/dev/i2c-1", "--uart", "/dev/ttyUSB0"}, "excludes"},
        {{"info", "--address", "0x28"}, "--i2c"},
        {{"info", "--i2c", "/dev/navlet-missing-123", "--address", "0x30"}, "not a BNO055 address"},
        {{"stream", "--format", "xml"}, "xml"},
        {{"stream", "--rate", "0"}, "--rate"},
        {{"stream", "--count", "many"}, "many"},
        {{"offsets", "load"}, "FILE"},
        {{"offsets"}, "subcommand is required"},
        {{"sim", "--fault", "explode"}, "unknown fault kind 'explode'"},
        {{"sim", "--baud", "4800"}, "4800"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> argv{navlet()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(::testing::PrintToString(row.args));
        expectOneLine(run(argv), kUsage, row.mentions);
    }
}

TEST_F(NavletCli, HelpAndVersionSucceed) {
    const Finished help = run(cmd({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    for (const char* sub : {"info", "stream", "calibrate", "offsets", "sim", "Exit codes"}) {
        EXPECT_NE(help.out.find(sub), std::string::npos) << sub;
    }
    const Finished sim = run(cmd({"sim", "--help"}));
    EXPECT_EQ(sim.exitCode, 0);
    EXPECT_NE(sim.out.find("brownout"), std::string::npos) << "the fault syntax is documented";
    EXPECT_EQ(run(cmd({"--version"})).out.rfind("navlet ", 0), 0u);
}

TEST_F(NavletCli, MissingBusIsNamedAtOnce) {
    const std::string missing = "/dev/navlet-missing-123";
    for (const auto& argv : {cmd({"info", "--i2c", missing}), cmd({"stream", "--uart", missing, "--count", "1"}),
                             cmd({"calibrate", "--i2c", missing, "--address", "0x29"}),
                             cmd({"offsets", "save", "x.bin", "--uart", missing, "--baud", "9600"})}) {
        SCOPED_TRACE(argv[1]);
        expectOneLine(run(argv), kNoDevice, missing + ": No such file or directory");
    }
}

TEST_F(NavletCli, AnIdleSerialPortIsReportedQuickly) {
    // A terminal with nothing on its other end: every probe times out.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string port = ::ptsname(master);
    for (const auto& argv : {cmd({"info", "--uart", port}), cmd({"stream", "--uart", port, "--count", "1"}),
                             cmd({"calibrate", "--uart", port})}) {
        SCOPED_TRACE(argv[1]);
        const auto start = std::chrono::steady_clock::now();
        const Finished f = run(argv);
        // It once took minutes; the chip's boot allowance is about a second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        expectOneLine(f, kNoDevice, "no BNO055 answered on " + port);
    }
    ::close(master);
}

TEST_F(NavletCli, WrongKindOfDeviceIsNamed) {
    ScratchDir dir;
    const std::string plain = dir.file("plain");
    std::ofstream(plain) << "not a device";
    expectOneLine(run(cmd({"info", "--uart", "/dev/null"})), kNoDevice, "/dev/null: not a serial port");
    expectOneLine(run(cmd({"info", "--i2c", plain})), kNoDevice, plain + ": not an I2C character device");
}

TEST_F(NavletCli, BadCalibrationFilesAreRefusedBeforeTheChipStarts) {
    ScratchDir dir;
    const std::string shortFile = dir.file("short.bin");
    std::ofstream(shortFile, std::ios::binary) << std::string(10, '\x01');
    expectOneLine(run(cmd({"offsets", "load", shortFile})), kBadFile, shortFile + ": 10 bytes");
    const std::string empty = dir.file("empty.bin");
    std::ofstream(empty, std::ios::binary).flush();
    expectOneLine(run(cmd({"offsets", "load", empty})), kBadFile, ": 0 bytes");
    expectOneLine(run(cmd({"offsets", "load", dir.file("absent.bin")})), kBadFile, "absent.bin: No such file");
    expectOneLine(run(cmd({"info", "--offsets", dir.file("absent.bin")})), kBadFile, "absent.bin");
    expectOneLine(run(cmd({"calibrate", "--save", dir.file("no/such/dir/cal.bin")})), kBadFile,
                  "cannot save to");
}

// --- Each subcommand against the built-in virtual chip ---------------------------

TEST_F(NavletCli, InfoShowsModeCalibrationTemperatureAndDiagnostics) {
    const Finished f = run(cmd({"info", "--mode", "imuplus", "--sim-scenario", "still"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_EQ(f.err, "");
    EXPECT_TRUE(std::regex_search(f.out, std::regex("chip +BNO055 on the built-in virtual chip on /dev/pts/[0-9]+ "
                                                    "\\(UART, 115200 baud\\)")))
        << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("mode +imuplus\n"))) << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("calibration +sys 0/3  gyro 0/3  accel 0/3  mag 0/3\n")))
        << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("temperature +25 C\n"))) << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("diagnostics +0 read failures, 0 write failures, 0 "
                                                    "reconnections, 0 unexpected resets\n")))
        << f.out;
}

std::vector<std::vector<double>> parseCsv(const std::vector<std::string>& rows) {
    std::vector<std::vector<double>> out;
    for (const auto& row : rows) {
        std::vector<double> values;
        std::stringstream in(row);
        for (std::string cell; std::getline(in, cell, ',');) values.push_back(std::stod(cell));
        out.push_back(values);
    }
    return out;
}

TEST_F(NavletCli, StreamCsvFollowsTheTurningChip) {
    // Turning at 30 degrees per second: the heading falls by about 0.6 degrees
    // per sample at 50 Hz, and the calibration levels ride along.
    const Finished f =
        run(cmd({"stream", "--format", "csv", "--count", "15", "--rate", "50", "--sim-scenario", "turning"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto rows = lines(f.out);
    ASSERT_EQ(rows.size(), 16u) << f.out;
    EXPECT_EQ(rows[0].rfind("t,roll,pitch,heading,qw,qx,qy,qz,accel_x", 0), 0u) << rows[0];
    EXPECT_TRUE(rows[0].ends_with(",temp,cal_sys,cal_gyro,cal_accel,cal_mag"));
    const auto table = parseCsv({rows.begin() + 1, rows.end()});
    const std::size_t columns = static_cast<std::size_t>(std::count(rows[0].begin(), rows[0].end(), ',')) + 1;
    double turned = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table[i].size(), columns) << rows[i + 1];
        if (i == 0) continue;
        EXPECT_GT(table[i][0], table[i - 1][0]) << "timestamps rise";
        double step = table[i - 1][3] - table[i][3];
        if (step < -180) step += 360;
        turned += step;
    }
    const double elapsed = table.back()[0] - table.front()[0];
    EXPECT_GT(elapsed, 14 * 0.02 * 0.9) << "paced at the asked rate";
    EXPECT_NEAR(turned, 30.0 * elapsed, 2.0);
    EXPECT_EQ(table.back()[columns - 2], 0) << "levels are reported (still 0 this early)";
}

TEST_F(NavletCli, StreamCsvTakesCountsBeyondThirtyTwoBits) {
    // 2^32 + 1 samples: the same count is accepted on 32-bit targets, where
    // unsigned long has 32 bits; the time limit ends the stream.
    const Finished f = run(cmd({"stream", "--format", "csv", "--count", "4294967297", "--seconds", "0.3", "--rate",
                                "20", "--sim-scenario", "still"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_GE(lines(f.out).size(), 2u) << f.out;
}

TEST_F(NavletCli, StreamRawJsonLines) {
    const Finished f = run(cmd({"stream", "--raw", "--format", "jsonl", "--count", "3", "--rate", "20",
                                "--mode", "amg", "--sim-scenario", "still"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto rows = lines(f.out);
    ASSERT_EQ(rows.size(), 3u) << f.out;
    for (const auto& row : rows) {
        // Lying flat and still: gravity along +z.
        EXPECT_TRUE(std::regex_match(row, std::regex(R"(\{"t":[0-9.]+,"accel":\[0\.0000,0\.0000,9\.8[0-9]*\],)"
                                                     R"("mag":\[[-0-9.,]+\],"gyro":\[0\.0000,0\.0000,0\.0000\],)"
                                                     R"("calibration":\{"sys":0,"gyro":0,"accel":0,"mag":0\}\})")))
            << row;
    }
}

TEST_F(NavletCli, StreamTableRedrawsInPlaceOnATerminal) {
    const Finished f = run(cmd({"stream", "--count", "4", "--rate", "8"}), std::chrono::seconds(60), true);
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_NE(f.out.find("orientation"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("calibration"), std::string::npos) << f.out;
    // After the first block, each redraw moves back up over the previous one.
    EXPECT_NE(f.out.find("\x1b[12A"), std::string::npos) << f.out;
    EXPECT_EQ(f.out.find(','), std::string::npos) << "no CSV on a terminal by default";
}

TEST_F(NavletCli, CalibrateWaitsForAllFourThenSaves) {
    ScratchDir dir;
    const std::string file = dir.file("cal.bin");
    const Finished f = run(cmd({"calibrate", "--save", file, "--sim-calibration-step", "150"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto out = lines(f.out);
    ASSERT_GE(out.size(), 4u) << f.out;
    // Not a terminal: one line per change of levels, each with the hint.
    EXPECT_NE(f.out.find("sys 2/3  gyro 2/3  accel 2/3  mag 2/3  hint: gyro: hold the sensor still"),
              std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("sys 3/3  gyro 3/3  accel 3/3  mag 3/3\nfully calibrated\noffsets saved to " + file),
              std::string::npos)
        << f.out;
    // The offsets of a fully calibrated virtual chip, not the zeros before it.
    const std::vector<unsigned char> expected{0xEE, 0xFF, 0x1B, 0x00, 0xF7, 0xFF, 0x2C, 0xFF, 0x91, 0x00, 0x84,
                                              0x01, 0xFD, 0xFF, 0x02, 0x00, 0xFF, 0xFF, 0xE8, 0x03, 0xE6, 0x02};
    EXPECT_EQ(bytesOf(file), expected);
}

TEST_F(NavletCli, CalibrateGivesUpAtItsTimeout) {
    const Finished f = run(cmd({"calibrate", "--timeout", "0.5", "--sim-calibration-step", "0"}));
    EXPECT_EQ(f.exitCode, kFailed) << describe(f);
    EXPECT_EQ(f.err, "navlet: not fully calibrated after 0.5 s: sys 0/3  gyro 0/3  accel 0/3  mag 0/3\n");
}

TEST_F(NavletCli, OffsetsSaveThenLoad) {
    ScratchDir dir;
    const std::string file = dir.file("offsets.bin");
    const Finished saved = run(cmd({"offsets", "save", file}));
    ASSERT_EQ(saved.exitCode, 0) << describe(saved);
    EXPECT_EQ(bytesOf(file).size(), 22u);
    EXPECT_NE(saved.err.find("not fully calibrated"), std::string::npos) << "a fresh chip's offsets are flagged";

    // A file with known values goes into the chip and is echoed back.
    const std::array<unsigned char, 22> block{0xEE, 0xFF, 0x1B, 0x00, 0xF7, 0xFF, 0x2C, 0xFF, 0x91, 0x00, 0x84,
                                              0x01, 0xFD, 0xFF, 0x02, 0x00, 0xFF, 0xFF, 0xE8, 0x03, 0xE6, 0x02};
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(block.data()), block.size());
    const Finished loaded = run(cmd({"offsets", "load", file}));
    ASSERT_EQ(loaded.exitCode, 0) << describe(loaded);
    EXPECT_EQ(loaded.err, "");
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("accel offset x +-18\n"))) << loaded.out;
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("mag offset z +388\n"))) << loaded.out;
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("mag radius +742\n"))) << loaded.out;
}

// --- navlet sim in its own process, the library on the other side ---------------

TEST_F(NavletCli, SimServesOtherProcessesThroughItsLink) {
    ScratchDir dir;
    const std::string link = dir.file("chip");
    // Three refused reads of the calibration register: info recovers and
    // the diagnostics show them.
    Background sim(cmd({"sim", "--uart-link", link, "--baud", "0", "--fault", "fail:count=3,reg=0x35"}));
    ASSERT_EQ(sim.firstLine(), link);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const Finished info = run(cmd({"info", "--uart", link}));
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_TRUE(std::regex_search(info.out, std::regex("calibration +sys 0/3"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("diagnostics +3 read failures"))) << info.out;

    const Finished stream = run(cmd({"stream", "--uart", link, "--count", "3", "--format", "csv", "--rate", "20"}));
    ASSERT_EQ(stream.exitCode, 0) << describe(stream);
    EXPECT_EQ(lines(stream.out).size(), 4u) << stream.out;

    const Finished end = sim.stop(SIGTERM);
    EXPECT_EQ(end.exitCode, 0) << describe(end);
    EXPECT_TRUE(std::regex_search(end.err, std::regex("stopped after [1-9][0-9]* frames"))) << end.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the simulator";
}

TEST_F(NavletCli, SimPrintsItsTerminalAndLeavesOtherFilesAlone) {
    Background plain(cmd({"sim", "--scenario", "still"}));
    const std::string path = plain.firstLine();
    EXPECT_TRUE(std::regex_match(path, std::regex("/dev/pts/[0-9]+"))) << path;
    EXPECT_EQ(plain.stop(SIGINT).exitCode, 0);

    ScratchDir dir;
    const std::string taken = dir.file("taken");
    std::ofstream(taken) << "keep me";
    expectOneLine(run(cmd({"sim", "--uart-link", taken})), kFailed, "not a symbolic link");
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

TEST_F(NavletCli, SimWritesItsTransactionLogOnlyWhenAsked) {
    ScratchDir dir;
    const std::string log = dir.file("transactions.log");
    Background sim(cmd({"sim", "--baud", "0", "--scenario", "still", "--log", log}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty());
    const Finished info = run(cmd({"info", "--uart", port}));
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_EQ(sim.stop(SIGTERM).exitCode, 0);
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(std::regex_search(text, std::regex(" UART R p0 0x00 1 \\[A0\\] ok\n"))) << "CHIP_ID read\n" << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(" UART W p0 0x3F 1 \\[20\\] ok\n"))) << "reset\n" << text;

    expectOneLine(run(cmd({"sim", "--log", dir.file("missing/transactions.log")})), kFailed,
                  "cannot write the log");
}

// --- The examples, run against a navlet sim ------------------------------------

TEST_F(NavletCli, CppExampleReadsTheOrientation) {
    const std::string example = env("NAVLET_CPP_EXAMPLE");
    if (example.empty()) GTEST_SKIP() << "examples not built";
    Background sim(cmd({"sim", "--baud", "0", "--scenario", "still"}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty());
    const Finished f = run({example, "--uart", port, "3"});
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto out = lines(f.out);
    ASSERT_EQ(out.size(), 3u) << f.out;
    for (const auto& l : out) EXPECT_EQ(l, "roll    0.00  pitch    0.00  yaw    0.00");
    EXPECT_EQ(run({example, "--i2c", "/dev/navlet-missing-123", "1"}).exitCode, 1);
}

} // namespace

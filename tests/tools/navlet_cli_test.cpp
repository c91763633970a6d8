// SPDX-License-Identifier: MIT
// The navlet program as users run it: each subcommand as a child process
// against the built-in virtual chip or a `navlet sim` in another process,
// and the bad inputs each gives one line and a defined exit code for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "cases.hpp"
#include "process.hpp"

namespace {

namespace fs = std::filesystem;
using navlet::testing::Background;
using navlet::testing::Finished;
using navlet::testing::lines;
using navlet::testing::OutputTo;
using navlet::testing::run;
using Clock = std::chrono::steady_clock;

// The exit codes the program documents in its --help.
constexpr int kFailed = 1;
// A command line that is refused. The usage rows expect this code even when the same line also
// names a bus that does not exist, as in --i2c /dev/navlet-missing-123 --address 0x30, so checking
// the options comes before opening the bus.
constexpr int kUsage = 2;
// The bus cannot be opened, is the wrong kind of file, or nothing answers on it. An INT line that
// cannot be had is expected to end with this code too.
constexpr int kNoDevice = 3;
// Covers both directions of file trouble: a calibration file that cannot be loaded, and a save
// target found unusable before the chip starts.
constexpr int kBadFile = 4;
// 128 + 2, the shell's convention for a program ended by SIGINT. The tests expect it after SIGTERM
// and SIGHUP as well, so it says that the work was cut short, not which signal did it.
constexpr int kInterrupted = 130;

/// A chip that answers begin() and then nothing at all; with a register,
/// only reads of that register go unanswered. Every unanswered read costs
/// the library about 10 s of retries and a reconnection.
const std::string kSilentChip = "--sim-fault=silence:for=3600000";
// Register 0x35 holds the calibration levels. The other reads still work, so a command gets
// through its start-up and prints its first output before it hangs in the read of the levels.
const std::string kSilentLevels = "--sim-fault=silence:for=3600000,reg=0x35";
// Register 0x55 begins the block of offsets. With this fault the levels can still be read, so
// `offsets save` gets as far as its warning about them and then hangs in the read it exists for.
const std::string kSilentOffsets = "--sim-fault=silence:for=3600000,reg=0x55";
/// Well below what one unanswered read takes.
constexpr auto kPromptly = std::chrono::seconds(4);

// An unset variable and one set to nothing both come back as an empty string, so callers have a
// single test, empty(), for "not configured".
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The environment is read at the first call and the result kept for the life of the process, so
// the reference stays valid and a later change of NAVLET_EXE has no effect.
const std::string& navlet() {
    static const std::string path = env("NAVLET_EXE");
    return path;
}

// Builds an argument vector with the program's path first. cmd({}) gives just the path, which is
// how a test starts a vector that it extends from a parameter row.
std::vector<std::string> cmd(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{navlet()};
    argv.insert(argv.end(), args);
    return argv;
}

// Streamed into assertions so that a failure shows the exit code and both outputs together; the
// child is gone by then and cannot be asked again.
std::string describe(const Finished& f) {
    return "exit " + std::to_string(f.exitCode) + "\n--- stdout\n" + f.out + "--- stderr\n" + f.err;
}

/// A fresh directory for the files of one test.
class ScratchDir {
public:
    // mkdtemp replaces the X's inside the string it is given, so the template is a writable
    // std::string and path_ is set from it after the call. If it fails, the constructor throws
    // before there is a folder, and no destructor runs for the object.
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "navlet-cli-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    // The error_code form of remove_all does not report its failures by throwing, which matters in
    // a destructor: it may be running while a failed test is being unwound. A folder that cannot
    // be removed is left behind in silence.
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Joins a name to the folder and creates nothing, so a test can also name files that must be
    // absent. An empty name gives the folder's own path with a trailing slash, which the tests for
    // "is a directory" and for saving into a folder use.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A file that cannot be opened reads as no bytes, the same as an empty one. Callers compare with
// the 22 bytes they expect, so either case fails there.
std::vector<unsigned char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The offsets of a fully calibrated virtual chip.
constexpr std::array<unsigned char, 22> kCalibratedBlock{
    0xEE, 0xFF, 0x1B, 0x00, 0xF7, 0xFF, 0x2C, 0xFF, 0x91, 0x00, 0x84,
    0x01, 0xFD, 0xFF, 0x02, 0x00, 0xFF, 0xFF, 0xE8, 0x03, 0xE6, 0x02};

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete on return. On a FIFO the opening blocks until somebody reads. The block holds 16-bit
// values, low byte first: the leading 0xEE, 0xFF is 0xFFEE, or -18, and the closing 0xE6, 0x02 is
// 0x02E6, or 742; the load tests look for these numbers.
void writeBlock(const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(kCalibratedBlock.data()), kCalibratedBlock.size());
}

/// The one-line complaint every failure ends with: exactly one line on
/// standard error, starting with the program's name, nothing on standard output.
void expectOneLine(const Finished& f, int code, const std::string& mentions) {
    EXPECT_EQ(f.exitCode, code) << describe(f);
    const auto errLines = lines(f.err);
    // A fatal assertion in a helper leaves the helper, not the test that called it. It is fatal
    // here because the next checks index errLines[0], which does not exist when standard error was
    // empty.
    ASSERT_EQ(errLines.size(), 1u) << describe(f);
    // rfind with position 0 can match only at the start of the string, which makes it a prefix
    // test that does not search the rest of the line.
    EXPECT_EQ(errLines[0].rfind("navlet: ", 0), 0u) << errLines[0];
    EXPECT_NE(errLines[0].find(mentions), std::string::npos) << errLines[0];
    EXPECT_EQ(f.out, "");
}

class NavletCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test's body, so a missing NAVLET_EXE
        // gives this one message for each test instead of attempts to start a program with an
        // empty name.
        ASSERT_FALSE(navlet().empty()) << "NAVLET_EXE names the program under test";
    }
};

// --- Bad input: no chip is started for any of these ------------------------------

struct UsageRow {
    // The arguments after the program's name; the path itself is put in front when the test runs.
    // The rows are built before any test starts, so they hold nothing that depends on a fixture.
    std::vector<std::string> args;
    const char* mentions;
};

/// A case name made of the letters and digits of `words`, numbered.
std::string caseName(std::size_t index, const std::vector<std::string>& words) {
    // googletest accepts letters, digits and underscores in a case name and wants each one unique
    // within its suite. Punctuation is dropped, which could make two rows alike, so the index goes
    // in front: row 0 with {"info", "--bogus"} becomes R0_info_bogus.
    std::string name = "R" + std::to_string(index);
    for (const auto& word : words) {
        std::string part;
        for (const char c : word) {
            // isalnum is undefined for a negative char, and one row passes the bytes C3 A9. The
            // cast keeps such bytes in the range 0 to 255.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                part += c;
            }
        }
        // A word with no letter or digit adds nothing, not even its underscore: {"info", "--i2c",
        // ""} at index 0 is named R0_info_i2c.
        if (!part.empty()) {
            name += "_" + part;
        }
    }
    return name;
}

/// Each command line is refused with exit 2 and one line that mentions
/// what is wrong.
class NavletCliUsage : public NavletCli, public ::testing::WithParamInterface<UsageRow> {};

// The rows come from several instantiations below, grouped by the kind of mistake. A new refusal
// needs just a row: its arguments and a part of the message that no other complaint would contain.
TEST_P(NavletCliUsage, IsRefusedWithOneLineNamingTheProblem) {
    std::vector<std::string> argv{navlet()};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    // The expected text may stand anywhere in the line, so a row can quote the whole complaint, or
    // just the value or option at fault where the rest of the wording does not matter.
    expectOneLine(run(argv), kUsage, GetParam().mentions);
}

std::string usageName(const ::testing::TestParamInfo<UsageRow>& info) {
    return caseName(info.index, info.param.args);
}

// The row with no arguments runs the program bare. Its name is just R1, from its index, since
// there are no words to add.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, NavletCliUsage,
    ::testing::ValuesIn(std::vector<UsageRow>{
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
        {{"view", "--bind", "localhost"}, "'localhost' is not a numeric IPv4 or IPv6 address"},
        {{"view", "--bind", "127.0.0.1:80"}, "is not a numeric IPv4 or IPv6 address"},
    }),
    usageName);

// A mistyped option: the nearest one the subcommand has, and its help.
INSTANTIATE_TEST_SUITE_P(
    MistypedOptions, NavletCliUsage,
    ::testing::ValuesIn(std::vector<UsageRow>{
        {{"stream", "--cuont", "3"},
         "navlet stream has no option '--cuont'; did you mean '--count'? (see navlet stream "
         "--help)"},
        {{"stream", "--rat=5"}, "did you mean '--rate'?"},
        {{"offsets", "load", "x.bin", "--uartt", "/dev/ttyUSB0"},
         "did you mean '--uart'? (see navlet offsets load --help)"},
        {{"events", "--sim-scenaro", "still"}, "did you mean '--sim-scenario'?"},
        {{"info", "--frobnicate"},
         "navlet info has no option '--frobnicate' (see navlet info --help)"},
        {{"stream", "extra"}, "unexpected argument 'extra' (see navlet stream --help)"},
        {{"stream", "--rate", "abc"}, "(see navlet stream --help)"},
    }),
    usageName);

// An empty path names nothing; it never falls back to the built-in chip.
INSTANTIATE_TEST_SUITE_P(EmptyPaths, NavletCliUsage,
                         ::testing::ValuesIn(std::vector<UsageRow>{
                             {{"info", "--i2c", ""}, "--i2c: empty; it names no device"},
                             {{"stream", "--uart", "", "--count", "1"},
                              "--uart: empty; it names no device"},
                             {{"offsets", "load", "x.bin", "--uart", ""}, "--uart: empty"},
                             {{"info", "--offsets", ""}, "--offsets: empty"},
                             {{"calibrate", "--save", ""}, "--save: empty"},
                             {{"stream", "--irq", ""}, "--irq: empty"},
                             {{"events", "--irq", ""}, "--irq: empty"},
                         }),
                         usageName);

// navlet events: its options' forms and the INT pin's whereabouts.
INSTANTIATE_TEST_SUITE_P(
    BadEventOptions, NavletCliUsage,
    ::testing::ValuesIn(std::vector<UsageRow>{
        {{"events", "--any-motion", "x"}, "--any-motion x: expected MG[,SAMPLES]"},
        {{"events", "--high-g", "3000,"}, "--high-g 3000,: expected MG[,MS]"},
        {{"events", "--high-rate", "nan"}, "--high-rate nan: expected DPS[,MS]"},
        {{"events", "--gpio", "4", "--irq", "GPIO4"}, "--irq excludes --gpio"},
        {{"events", "--gpio", "4"}, "--gpio: the built-in virtual chip's INT pin is on"},
        {{"events", "--i2c", "/dev/navlet-missing-123"}, "events needs the chip's INT pin"},
        {{"events", "--irq", ":4"}, "--irq :4: expected CHIP:LINE"},
        {{"events", "--count", "0"}, "--count: 0 is less than 1"},
        {{"events", "--bogus"}, "--bogus"},
        {{"events", "--high-g", "100,1"}, "--high-g 100,1: MS is from 2 to 512"},
        {{"events", "--high-g", "100,513"}, "--high-g 100,513: MS is from 2 to 512"},
        {{"events", "--high-rate", "10,641"}, "--high-rate 10,641: MS is from 2.5 to 640"},
        {{"events", "--high-rate", "10,2"}, "--high-rate 10,2: MS is from 2.5 to 640"},
        {{"events", "--any-motion", ""}, "--any-motion '': expected MG[,SAMPLES]"},
    }),
    usageName);

// The built-in chip's options: each refusal names its option, and a loop
// needs a replay.
INSTANTIATE_TEST_SUITE_P(
    BadSimOptions, NavletCliUsage,
    ::testing::ValuesIn(std::vector<UsageRow>{
        {{"stream", "--sim-calibration-step", "\xc3\xa9"},
         "--sim-calibration-step: '\xc3\xa9' is not a whole number"},
        {{"stream", "--sim-scenario", "x"}, "--sim-scenario: x not in"},
        {{"stream", "--sim-calibration", "x"}, "--sim-calibration: x not in"},
        {{"stream", "--sim-fault", "x"}, "--sim-fault: unknown fault kind 'x'"},
        {{"stream", "--sim-replay-loop"}, "--sim-replay-loop requires --sim-replay"},
    }),
    usageName);

// Numbers: each refusal names the option.
INSTANTIATE_TEST_SUITE_P(
    BadNumbers, NavletCliUsage,
    ::testing::ValuesIn(std::vector<UsageRow>{
        {{"stream", "--seconds", "nan"}, "--seconds: 'nan' is not a number"},
        {{"stream", "--seconds", "inf"}, "--seconds: 'inf' is not a number"},
        {{"stream", "--seconds", "1e10"}, "--seconds: 1e10 is more than"},
        {{"stream", "--seconds", "0"}, "--seconds: 0 is less than 0.001"},
        {{"stream", "--seconds", "5s"}, "--seconds: '5s' is not a number"},
        {{"calibrate", "--timeout", "nan"}, "--timeout: 'nan' is not a number"},
        {{"stream", "--rate", "nan"}, "--rate: 'nan' is not a number"},
        {{"stream", "--rate", "abc"}, "--rate: 'abc' is not a number"},
        {{"stream", "--rate", "2000"}, "--rate: 2000 is more than 1000"},
        {{"stream", "--count", "0"}, "--count: 0 is less than 1"},
        {{"stream", "--count", "-1"}, "--count: '-1' is not a whole number"},
        {{"stream", "--count", "1.5"}, "--count: '1.5' is not a whole number"},
        {{"stream", "--count", "18446744073709551616"},
         "--count: '18446744073709551616' is not a whole number"},
        {{"info", "--i2c", "/dev/navlet-missing-123", "--address", "0x29junk"},
         "--address: '0x29junk'"},
        {{"info", "--i2c", "/dev/navlet-missing-123", "--address", " 41"}, "--address: ' 41'"},
        {{"info", "--i2c", "/dev/navlet-missing-123", "--address", "050"}, "--address: '050'"},
        {{"info", "--i2c", "/dev/navlet-missing-123", "--address", "0x28.9"},
         "--address: '0x28.9'"},
        {{"info", "--baud", "0x2580"}, "--baud: 0x2580 is not one of 9600, 115200"},
        {{"sim", "--calibration-step", "-5"}, "--calibration-step: '-5' is not a whole number"},
        {{"info", "--accel-range", "3g"}, "--accel-range: '3g' is not one of 2g, 4g, 8g, 16g"},
        {{"info", "--accel-bandwidth", "62.50"}, "--accel-bandwidth: '62.50' is not one of"},
        {{"stream", "--gyro-range", "2000dps"}, "--gyro-range: '2000dps' is not one of"},
        {{"info", "--gyro-bandwidth", "100"}, "--gyro-bandwidth: '100' is not one of"},
        {{"info", "--mag-rate", ""}, "--mag-rate: '' is not one of"},
        {{"info", "--mag-power", "Force"}, "--mag-power: 'Force' is not one of"},
        {{"view", "--port", "65536"}, "--port: 65536 is more than 65535"},
    }),
    usageName);

TEST_F(NavletCli, NumbersMeanWhatTheySay) {
    // A leading zero is still decimal: ten samples, not eight. The address
    // in decimal names the same chip as in hexadecimal.
    const Finished f = run(cmd({"stream", "--count", "010", "--rate", "50", "--format", "csv",
                                "--sim-scenario", "still"}));
    // Fatal, because the line count below would say nothing useful about a run that failed. Ten
    // samples plus the CSV header make the 11 lines expected there.
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_EQ(lines(f.out).size(), 11u) << f.out;
    // 41 is 0x29, an address a BNO055 can have, so the option is accepted and the run ends with
    // exit 3 at the missing bus. The rows with 050, ' 41' and 0x29junk name the same missing bus
    // and must stop earlier, with exit 2.
    expectOneLine(run(cmd({"info", "--i2c", "/dev/navlet-missing-123", "--address", "41"})),
                  kNoDevice, "/dev/navlet-missing-123");
}

TEST_F(NavletCli, HelpAndVersionSucceed) {
    const Finished help = run(cmd({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    for (const char* sub :
         {"info", "stream", "calibrate", "offsets", "sim", "view", "Exit codes"}) {
        // The list mixes subcommand names with the heading "Exit codes", so this also checks that
        // the codes the constants above rely on are documented for users.
        EXPECT_NE(help.out.find(sub), std::string::npos) << sub;
    }
    const Finished sim = run(cmd({"sim", "--help"}));
    EXPECT_EQ(sim.exitCode, 0);
    EXPECT_NE(sim.out.find("brownout"), std::string::npos) << "the fault syntax is documented";
    // Only the start of the line is compared, so a new version number does not need a change here.
    EXPECT_EQ(run(cmd({"--version"})).out.rfind("navlet ", 0), 0u);
}

// The subcommands listed are those that talk to a chip and so can fall back on the built-in one. A
// new subcommand of that kind belongs in this list; `offsets` takes two words because the options
// sit on its own subcommands.
TEST_F(NavletCli, HelpOfEverySubcommandOnABusListsTheBuiltInChipsOptions) {
    for (const auto& sub : std::vector<std::vector<std::string>>{{"info"},
                                                                 {"stream"},
                                                                 {"events"},
                                                                 {"record"},
                                                                 {"calibrate"},
                                                                 {"offsets", "load"},
                                                                 {"offsets", "save"},
                                                                 {"view"}}) {
        std::vector<std::string> argv{navlet()};
        argv.insert(argv.end(), sub.begin(), sub.end());
        argv.emplace_back("--help");
        const Finished help = run(argv);
        SCOPED_TRACE(sub.back());
        EXPECT_EQ(help.exitCode, 0);
        // The position of the heading is kept and each option is searched for from there on. An
        // option mentioned earlier in the text, in a usage line for example, does not count as
        // listed in its section.
        const auto section = help.out.find("Built-in virtual chip");
        ASSERT_NE(section, std::string::npos) << help.out;
        for (const char* option : {"--sim-scenario", "--sim-calibration", "--sim-calibration-step",
                                   "--sim-fault", "--sim-replay"}) {
            EXPECT_NE(help.out.find(option, section), std::string::npos) << option;
        }
    }
}

constexpr const char* kMissingBus = "/dev/navlet-missing-123";

/// Command lines, each named by its subcommand.
class NavletCliCommand : public NavletCli,
                         public ::testing::WithParamInterface<std::vector<std::string>> {
protected:
    // The parameter row with the program's path in front. It returns a fresh copy, so tests may
    // replace placeholder words in it while the row, shared by the whole suite, stays as it was.
    std::vector<std::string> argv() const {
        std::vector<std::string> out{navlet()};
        out.insert(out.end(), GetParam().begin(), GetParam().end());
        return out;
    }
};

// Names a case after its first word alone. Rows of the same subcommand still differ by index: the
// fourth row of the missing-bus suite, `offsets save`, is R3_offsets.
std::string commandName(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
    return caseName(info.index, {info.param.front()});
}

using NavletCliMissingBus = NavletCliCommand;

// The suite's name is an alias of NavletCliCommand. googletest registers parameterised tests under
// the name written here, so each alias has its own tests and rows although they share one fixture
// class.
TEST_P(NavletCliMissingBus, IsNamedAtOnce) {
    expectOneLine(run(argv()), kNoDevice, std::string(kMissingBus) + ": No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliMissingBus,
    ::testing::Values(std::vector<std::string>{"info", "--i2c", kMissingBus},
                      std::vector<std::string>{"stream", "--uart", kMissingBus, "--count", "1"},
                      std::vector<std::string>{"calibrate", "--i2c", kMissingBus, "--address",
                                               "0x29"},
                      std::vector<std::string>{"offsets", "save", "x.bin", "--uart", kMissingBus,
                                               "--baud", "9600"}),
    commandName);

/// A device node of i2c-dev's major with no adapter behind it, as on a
/// board whose I2C is not enabled: every subcommand's calls reach the
/// kernel, and its one line gives the kernel's own answer.
using NavletCliNodeWithoutAdapter = NavletCliCommand;

// The rows hold the words NODE, CALIBRATION_FILE and SAVE_FILE where a path belongs. The scratch
// folder exists only once the test runs, so the real paths are put in here.
TEST_P(NavletCliNodeWithoutAdapter, SaysWhatTheKernelSaid) {
    ScratchDir dir;
    const std::string node = dir.file("i2c-7");
    // 89 is the major number of Linux's i2c-dev driver, so opening the node reaches that driver;
    // the minor 250 is what has no adapter, whatever the file's name says. Making a device node
    // takes privileges that many test environments lack, hence the skip.
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(89, 250)) != 0)
        GTEST_SKIP() << "mknod not permitted here";
    std::vector<std::string> args = argv();
    for (auto& arg : args) {
        if (arg == "NODE")
            arg = node;
        // `offsets load` checks its file before the chip, so the file must hold a valid block.
        // Otherwise the command would end with exit 4 for the file and not with exit 3 for the
        // bus. The save target below lies in a writable folder for the same reason.
        if (arg == "CALIBRATION_FILE") {
            arg = dir.file("cal.bin");
            writeBlock(arg);
        }
        if (arg == "SAVE_FILE")
            arg = dir.file("saved.bin");
    }
    // "No such device or address" is the system's text for ENXIO. A missing node would give "No
    // such file or directory" instead, so the message shows that the driver itself was asked.
    expectOneLine(run(args), kNoDevice,
                  "cannot open I2C device " + node + ": No such device or address");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliNodeWithoutAdapter,
    ::testing::Values(std::vector<std::string>{"info", "--i2c", "NODE"},
                      std::vector<std::string>{"stream", "--i2c", "NODE", "--count", "1"},
                      std::vector<std::string>{"events", "--i2c", "NODE", "--irq", "GPIO17"},
                      std::vector<std::string>{"calibrate", "--i2c", "NODE"},
                      std::vector<std::string>{"offsets", "load", "CALIBRATION_FILE", "--i2c",
                                               "NODE"},
                      std::vector<std::string>{"offsets", "save", "SAVE_FILE", "--i2c", "NODE"},
                      std::vector<std::string>{"view", "--port", "0", "--i2c", "NODE"}),
    [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
        // Uses two words, unlike commandName, so that `offsets load` and `offsets save` can be
        // told apart in the test's name: R4_offsets_load and R5_offsets_save.
        return caseName(info.index, {info.param[0], info.param[1]});
    });

/// The subcommand, and its arguments after the port.
using NavletCliIdlePort = NavletCliCommand;

TEST_P(NavletCliIdlePort, IsReportedQuickly) {
    // A terminal with nothing on its other end: every probe times out.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt have to come before the other end can be opened. The master then stays
    // open and unread until the child has ended: closing it early would hang up the line, which is
    // a different failure from a port where nobody answers.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied
    // into a string at once.
    const std::string port = ::ptsname(master);
    std::vector<std::string> args{navlet(), GetParam().front(), "--uart", port};
    // The row's first word is the subcommand, already placed before --uart, so the rest of the row
    // starts at begin() + 1. For {"stream", "--count", "1"} the result is: stream --uart PORT
    // --count 1.
    args.insert(args.end(), GetParam().begin() + 1, GetParam().end());
    const auto start = std::chrono::steady_clock::now();
    const Finished f = run(args);
    // It once took minutes; the chip's boot allowance is about a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    expectOneLine(f, kNoDevice, "no BNO055 answered on " + port);
    // One library message is the one shown; no pointer to "all 1" of them.
    EXPECT_EQ(f.err.find("all 1 library messages"), std::string::npos) << f.err;
    ::close(master);
}

INSTANTIATE_TEST_SUITE_P(Commands, NavletCliIdlePort,
                         ::testing::Values(std::vector<std::string>{"info"},
                                           std::vector<std::string>{"stream", "--count", "1"},
                                           std::vector<std::string>{"calibrate"}),
                         commandName);

TEST_F(NavletCli, WrongKindOfDeviceIsNamed) {
    ScratchDir dir;
    const std::string plain = dir.file("plain");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the child looks at it.
    std::ofstream(plain) << "not a device";
    // Each bus gets a file that exists and can be opened but is of the wrong kind: /dev/null is a
    // character device without being a terminal, and the plain file is no character device at all.
    // Both count as an unusable device, exit 3, and not as bad usage.
    expectOneLine(run(cmd({"info", "--uart", "/dev/null"})), kNoDevice,
                  "/dev/null: not a serial port");
    expectOneLine(run(cmd({"info", "--i2c", plain})), kNoDevice,
                  plain + ": not an I2C character device");
}

TEST_F(NavletCli, BadCalibrationFilesAreRefusedBeforeTheChipStarts) {
    ScratchDir dir;
    const std::string shortFile = dir.file("short.bin");
    // Ten bytes are fewer than the 22 of a calibration. The complaint must give the size found,
    // which tells a truncated file from a wrong path.
    std::ofstream(shortFile, std::ios::binary) << std::string(10, '\x01');
    expectOneLine(run(cmd({"offsets", "load", shortFile})), kBadFile, shortFile + ": 10 bytes");
    const std::string empty = dir.file("empty.bin");
    std::ofstream(empty, std::ios::binary).flush();
    expectOneLine(run(cmd({"offsets", "load", empty})), kBadFile, ": 0 bytes");
    expectOneLine(run(cmd({"offsets", "load", dir.file("absent.bin")})), kBadFile,
                  "absent.bin: No such file");
    expectOneLine(run(cmd({"info", "--offsets", dir.file("absent.bin")})), kBadFile, "absent.bin");
    // Longer than a calibration: read no further than one byte past it.
    const std::string huge = dir.file("huge.bin");
    // The call of flush() makes this an expression; without it the line would parse as the
    // declaration of a variable called huge. The file has to exist before resize_file can stretch
    // it.
    std::ofstream(huge).flush();
    fs::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: no room taken
    // Two ways to be too long: a file of 2^30 bytes, and a device whose zeros never end. A program
    // that read its input to the end before measuring it would not return from /dev/zero.
    for (const auto& path : {huge, std::string("/dev/zero")}) {
        expectOneLine(run(cmd({"offsets", "load", path})), kBadFile,
                      path + ": more than 22 bytes; a calibration file holds 22");
    }
}

TEST_F(NavletCli, CalibrationFileIsReadOnceAndChecked) {
    ScratchDir dir;
    // A pipe can be read only once: the values printed are those loaded.
    const std::string fifo = dir.file("offsets.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, and run() below does not return until the
    // child has ended. The writer therefore needs a thread of its own, or the test would wait for
    // itself.
    std::thread writer([&] { writeBlock(fifo); });
    const Finished loaded = run(cmd({"offsets", "load", fifo}));
    // Joined before the first assertion: a failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable terminates the whole process.
    writer.join();
    ASSERT_EQ(loaded.exitCode, 0) << describe(loaded);
    // -18 is the first value in the block, the bytes EE FF. Finding the file's values in the
    // output shows that the one pass over the pipe supplied both what was loaded and what was
    // printed.
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("accel offset x +-18\n"))) << loaded.out;
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("mag radius +742\n"))) << loaded.out;

    // Text is no calibration file: its radii are far outside the chip's.
    const std::string text = dir.file("passwd");
    // Taken as a block, bytes 20 and 21 of this text are 't' and ':', which make 0x3A74, or 14964,
    // where a calibrated chip's magnetometer radius is 742. The complaint is about the content
    // although the text is also longer than 22 bytes; the long runs of zeros in the test above get
    // the one about size.
    std::ofstream(text) << "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin\n";
    expectOneLine(run(cmd({"offsets", "load", text})), kBadFile, text + ": not a calibration file");
    expectOneLine(run(cmd({"info", "--offsets", text})), kBadFile, "not a calibration file");
    // --force overrides the refusal: the same file that was turned away twice is now loaded and
    // the command ends with 0.
    const Finished forced = run(cmd({"offsets", "load", text, "--force"}));
    EXPECT_EQ(forced.exitCode, 0) << describe(forced);
    // An empty name gives the scratch folder itself. It can be opened for reading on Linux but not
    // read, so the message must name the real reason.
    expectOneLine(run(cmd({"offsets", "load", dir.file("")})), kBadFile, "is a directory");
}

// Every unusable target: the same code, at once, and the chip never started.
struct SaveTarget {
    const char* name;
    const char* command;  ///< "calibrate --save" or "offsets save"
    const char* file;     ///< in a fresh folder; "" is the folder itself
    // The default lets the four rows about folders leave this member out.
    bool fifo = false;    ///< made a FIFO that nobody reads
};

class NavletCliSaveTarget : public NavletCli, public ::testing::WithParamInterface<SaveTarget> {};

TEST_P(NavletCliSaveTarget, IsCheckedBeforeTheChipStarts) {
    ScratchDir dir;
    // For the rows with an empty name this is the folder's path with its trailing slash. The
    // complaint is expected to repeat the target exactly as it was given, slash included.
    const std::string target = dir.file(GetParam().file);
    if (GetParam().fifo) {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    }
    const Finished f =
        run(std::string(GetParam().command) == "calibrate" ? cmd({"calibrate", "--save", target})
                                                           : cmd({"offsets", "save", target}));
    EXPECT_EQ(f.exitCode, kBadFile) << describe(f);
    // The message is looked for anywhere in standard error, so other lines beside it do not fail
    // the test. Empty standard output is the sign that no calibration or reading had begun.
    EXPECT_NE(f.err.find("navlet: cannot save to " + target + ": "), std::string::npos) << f.err;
    EXPECT_EQ(f.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NavletCliSaveTarget,
    ::testing::Values(SaveTarget{"CalibrateIntoAFolder", "calibrate", ""},
                      SaveTarget{"CalibrateIntoAMissingFolder", "calibrate", "no/such/dir/cal.bin"},
                      SaveTarget{"OffsetsIntoAFolder", "offsets", ""},
                      SaveTarget{"OffsetsIntoAMissingFolder", "offsets", "no/such/dir/cal.bin"},
                      // Opening it would wait for a reader, deaf to Ctrl-C.
                      SaveTarget{"CalibrateIntoAFifo", "calibrate", "cal.fifo", true},
                      SaveTarget{"OffsetsIntoAFifo", "offsets", "cal.fifo", true}),
    support::CaseName{});

// --- Each subcommand against the built-in virtual chip ---------------------------

TEST_F(NavletCli, InfoShowsModeCalibrationTemperatureAndDiagnostics) {
    const Finished f = run(cmd({"info", "--mode", "imuplus", "--sim-scenario", "still"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_EQ(f.err, "");
    // The number of the pseudo-terminal depends on what else is open on the machine, so the
    // pattern accepts any. The path shows that the built-in chip is reached through a real
    // terminal and the UART protocol.
    EXPECT_TRUE(std::regex_search(
        f.out, std::regex("chip +BNO055 on the built-in virtual chip on /dev/pts/[0-9]+ "
                          "\\(UART, 115200 baud\\)")))
        << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("mode +imuplus\n"))) << f.out;
    EXPECT_TRUE(std::regex_search(
        f.out, std::regex("calibration +sys 0/3  gyro 0/3  accel 0/3  mag 0/3\n")))
        << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("temperature +25 C\n"))) << f.out;
    EXPECT_TRUE(
        std::regex_search(f.out, std::regex("diagnostics +0 read failures, 0 write failures, 0 "
                                            "reconnections, 0 unexpected resets\n")))
        << f.out;
}

TEST_F(NavletCli, InfoShowsTheLinkHealth) {
    const Finished f = run(cmd({"info", "--sim-scenario", "turning"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    // The count of transactions depends on the start-up and may change with the library, so it
    // only has to be above zero. The other counters are exact, since nothing disturbs the built-in
    // chip here.
    EXPECT_TRUE(std::regex_search(
        f.out,
        std::regex("link +[1-9][0-9]* transactions, 0 retries, 0 freezes, 0 reconnections\n")))
        << f.out;
    EXPECT_TRUE(std::regex_search(f.out, std::regex("refused +0 readings: range 0, quaternion "
                                                    "length 0, .*, read twice 0\n")))
        << f.out;
    // The same link, asked for as JSON. The pattern covers the beginning of the object and the
    // first member of "refused", which fixes the order of the members as well as their names.
    const Finished json = run(cmd({"info", "--format", "json", "--sim-scenario", "turning"}));
    ASSERT_EQ(json.exitCode, 0) << describe(json);
    EXPECT_TRUE(std::regex_search(
        json.out, std::regex("\"link\": \\{\"transactions\": [1-9][0-9]*, \"retries\": 0, "
                             "\"refused\": \\{\"range\": 0,")))
        << json.out;
}

TEST_F(NavletCli, SensorOptionsReachTheChipAndInfoShowsThem) {
    // In AMG the fields not given keep the start-up's own values.
    const Finished f =
        run(cmd({"info", "--mode", "amg", "--sim-scenario", "still", "--accel-range", "16g",
                 "--gyro-range", "250", "--gyro-power", "fast-power-up", "--mag-rate", "30",
                 "--mag-operation", "high-accuracy", "--mag-power", "normal"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    // The output adds the units that the arguments leave out: 250 becomes 250 dps and 30 becomes
    // 30 Hz. The accelerometer's bandwidth and power and the gyroscope's bandwidth were not given,
    // so those are the start-up's values.
    for (const char* line : {"accel +range 16g, bandwidth 1000 Hz, power normal\n",
                             "gyro +range 250 dps, bandwidth 523 Hz, power fast-power-up\n",
                             "mag +rate 30 Hz, high-accuracy, power normal\n"}) {
        EXPECT_TRUE(std::regex_search(f.out, std::regex(line))) << line << " in\n" << f.out;
    }
}

TEST_F(NavletCli, InfoShowsIdentityAndHealthAsTextAndJson) {
    const Finished text = run(cmd({"info", "--mode", "amg", "--sim-scenario", "still"}));
    ASSERT_EQ(text.exitCode, 0) << describe(text);
    // The last pattern runs over a line break: it requires the identity to follow directly after
    // the temperature, so new lines put between the two would fail here. The firmware versions and
    // the unique id are checked for their form alone.
    for (const char* line :
         {"identity +chip 0xA0  accel 0xFB  mag 0x32  gyro 0x0F\n",
          "firmware +software 0x[0-9A-F]{4}  bootloader 0x[0-9A-F]{2}\n",
          "self-test +passed \\(accel, mag, gyro, mcu\\), at power-on\n",
          "status +running without fusion \\(6\\)\n", "error +no error \\(0\\)\n",
          "unique id +[0-9a-f]{32}\n", "temperature +25 C\nidentity"}) {
        EXPECT_TRUE(std::regex_search(text.out, std::regex(line))) << line << " in\n" << text.out;
    }

    const Finished json =
        run(cmd({"info", "--format", "json", "--self-test", "--sim-scenario", "still"}));
    ASSERT_EQ(json.exitCode, 0) << describe(json);
    EXPECT_EQ(json.err, "");
    // The report must be a single line, so that a script can read it as one record. Fatal, since
    // the patterns below assume that shape.
    ASSERT_EQ(lines(json.out).size(), 1u) << json.out;
    // The first pattern is anchored at the start and the last at the end, so nothing may stand
    // before or after the object. The identifiers are the text report's in decimal: 0xA0 is 160,
    // 0xFB is 251, 0x32 is 50 and 0x0F is 15. The status is 5 here and 6 above because this run
    // keeps the default fusion mode while the other asks for amg.
    for (const char* member :
         {"^\\{\"chip\": \"BNO055 on the built-in virtual chip on /dev/pts/[0-9]+ \\(UART, 115200 "
          "baud\\)\", ",
          "\"mode\": \"ndof\"",
          "\"calibration\": \\{\"sys\": 0, \"gyro\": 0, \"accel\": 0, \"mag\": 0\\}",
          "\"temperature_c\": 25",
          "\"identity\": \\{\"chip_id\": 160, \"accel_id\": 251, \"mag_id\": 50, \"gyro_id\": 15, ",
          "\"self_test\": \\{\"accel\": true, \"mag\": true, \"gyro\": true, \"mcu\": true, "
          "\"passed\": true\\}, "
          "\"self_test_run_now\": true",
          "\"system_status\": \\{\"code\": 5, \"name\": \"fusion running\"\\}",
          "\"system_error\": \\{\"code\": 0, \"name\": \"no error\"\\}",
          "\"unique_id\": \"[0-9a-f]{32}\"",
          "\"diagnostics\": \\{\"read_failures\": 0, \"write_failures\": 0, \"reconnections\": 0, "
          "\"unexpected_resets\": 0\\}\\}\n$"}) {
        EXPECT_TRUE(std::regex_search(json.out, std::regex(member))) << member << " in\n"
                                                                     << json.out;
    }
    EXPECT_EQ(run(cmd({"info", "--format", "yaml"})).exitCode, 2);
}

// Expects rows of numbers without the header: stod throws on a cell that does not start with a
// number, an empty one included, and that ends the test as failed.
std::vector<std::vector<double>> parseCsv(const std::vector<std::string>& rows) {
    std::vector<std::vector<double>> out;
    for (const auto& row : rows) {
        std::vector<double> values;
        std::stringstream in(row);
        for (std::string cell; std::getline(in, cell, ',');)
            values.push_back(std::stod(cell));
        out.push_back(values);
    }
    return out;
}

// The test checks the stream against itself: the heading's change is compared with the time the
// rows claim has passed, not with the number of rows, so a machine that runs late does not fail
// it.
TEST_F(NavletCli, StreamCsvFollowsTheTurningChip) {
    // Turning at 30 degrees per second: the heading falls by about 0.6 degrees
    // per sample at 50 Hz, and the calibration levels ride along.
    const Finished f = run(cmd({"stream", "--format", "csv", "--count", "15", "--rate", "50",
                                "--sim-scenario", "turning"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto rows = lines(f.out);
    // The header and 15 samples.
    ASSERT_EQ(rows.size(), 16u) << f.out;
    EXPECT_EQ(rows[0].rfind("t,roll,pitch,heading,qw,qx,qy,qz,accel_x", 0), 0u) << rows[0];
    EXPECT_TRUE(rows[0].ends_with(",temp,cal_sys,cal_gyro,cal_accel,cal_mag"));
    const auto table = parseCsv({rows.begin() + 1, rows.end()});
    // Counted from the header's commas, so a new column needs no change here as long as the
    // calibration levels stay last.
    const std::size_t columns =
        static_cast<std::size_t>(std::count(rows[0].begin(), rows[0].end(), ',')) + 1;
    double turned = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Fatal, because a short row would make the indexing below read past its end.
        ASSERT_EQ(table[i].size(), columns) << rows[i + 1];
        if (i == 0)
            continue;
        EXPECT_GT(table[i][0], table[i - 1][0]) << "timestamps rise";
        // Previous minus current, so a falling heading gives a positive step. Column 3 is the
        // heading, after t, roll and pitch.
        double step = table[i - 1][3] - table[i][3];
        // Corrects the jump where the heading passes zero. From 0.2 to 359.6 the plain difference
        // is -359.4; adding 360 gives the true step of 0.6 degrees.
        if (step < -180)
            step += 360;
        turned += step;
    }
    // Fifteen samples have 14 intervals of 0.02 s between them, 0.28 s in all. The check below
    // allows a tenth less, 0.252 s, and sets no upper bound, so a slow machine still passes.
    const double elapsed = table.back()[0] - table.front()[0];
    EXPECT_GT(elapsed, 14 * 0.02 * 0.9) << "paced at the asked rate";
    // After 0.28 s a turn of 8.4 degrees is expected. The 2 degrees of tolerance cover readings
    // taken a little before or after their timestamps.
    EXPECT_NEAR(turned, 30.0 * elapsed, 2.0);
    // The second column from the end is the accelerometer's level, since the header ends with
    // cal_accel,cal_mag.
    EXPECT_EQ(table.back()[columns - 2], 0) << "levels are reported (still 0 this early)";
}

// --health: the link's numbers on standard error as it goes and at the end,
// the reader's pace among them; the readings on standard output as before.
TEST_F(NavletCli, StreamCsvWithHealthWatchesTheLink) {
    // Sixty samples at 50 a second last about 1.2 s, so a report each 0.5 s falls due twice before
    // the final one. The check below asks for two in all, which leaves room for one that comes
    // late.
    const Finished f = run(cmd({"stream", "--format", "csv", "--count", "60", "--rate", "50",
                                "--health", "0.5", "--sim-scenario", "turning"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_EQ(lines(f.out).size(), 61u);
    const auto health = lines(f.err);
    ASSERT_GE(health.size(), 2u) << f.err;  // at least one while streaming, one at the end
    const std::regex line(
        "link: [1-9][0-9]* transactions, 0 retries, 0 refused, 0 freezes, 0 "
        "reconnections(; reader [0-9.]+ Hz, interval median [0-9.]+ ms, p99 "
        "[0-9.]+ ms)?");
    // regex_match has to cover the whole line, so any other message on standard error fails the
    // test. The part about the reader is optional here and then required of the last line, by
    // which time there are intervals to measure.
    for (const auto& l : health) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
    EXPECT_NE(health.back().find("; reader "), std::string::npos) << health.back();
}

TEST_F(NavletCli, StreamCsvTakesCountsBeyondThirtyTwoBits) {
    // 2^32 + 1 samples: the same count is accepted on 32-bit targets, where
    // unsigned long has 32 bits; the time limit ends the stream.
    const Finished f = run(cmd({"stream", "--format", "csv", "--count", "4294967297", "--seconds",
                                "0.3", "--rate", "20", "--sim-scenario", "still"}));
    // Exit 0 shows that the count was accepted and that reaching the time limit first is a normal
    // end. At 20 a second for 0.3 s about six rows come; the check below asks for the header and
    // one.
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_GE(lines(f.out).size(), 2u) << f.out;
}

TEST_F(NavletCli, StreamRawJsonLines) {
    const Finished f =
        run(cmd({"stream", "--raw", "--format", "jsonl", "--count", "3", "--rate", "20", "--mode",
                 "amg", "--sim-scenario", "still", "--sim-no-noise"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto rows = lines(f.out);
    // JSON lines have no header, so three samples are three lines, unlike the CSV tests with their
    // one extra.
    ASSERT_EQ(rows.size(), 3u) << f.out;
    // --sim-no-noise is what allows exact zeros in the pattern. The magnetometer's values are
    // matched by shape alone, and the whole row must match, so an added member has to be added
    // here too.
    for (const auto& row : rows) {
        // Lying flat and still: gravity along +z.
        EXPECT_TRUE(std::regex_match(
            row, std::regex(R"(\{"t":[0-9.]+,"accel":\[0\.0000,0\.0000,9\.8[0-9]*\],)"
                            R"("mag":\[[-0-9.,]+\],"gyro":\[0\.0000,0\.0000,0\.0000\],)"
                            R"("calibration":\{"sys":0,"gyro":0,"accel":0,"mag":0\}\})")))
            << row;
    }
}

TEST_F(NavletCli, StreamRawOnTheDataReadyInterrupt) {
    // The virtual chip's INT pin on the emulated /dev/gpiochip0: one row per
    // fusion sample, stamped with its edge, a sample period apart on average.
    const Finished f = run(cmd({"stream", "--irq", "GPIO17", "--format", "csv", "--count", "30"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto rows = lines(f.out);
    ASSERT_EQ(rows.size(), 31u) << f.out;
    EXPECT_EQ(rows[0].rfind("t,accel_x,", 0), 0u) << "the raw triple's header";
    // stod stops at the first comma, so it reads the timestamp and ignores the rest of the row.
    // The check for 31 rows above is fatal because rows[30], the last sample, is used here.
    const double first = std::stod(rows[1]);
    const double last = std::stod(rows[30]);
    // Thirty samples have 29 intervals. At 100 Hz each lasts 0.01 s; the bound of 0.009 leaves a
    // tenth for jitter. It catches rows that are repeated or made up between two edges, not rows
    // that are lost.
    EXPECT_GE((last - first) / 29, 0.009) << "no faster than the chip's 100 Hz";

    // A GPIO chip that does not exist here is treated as bad usage, and the complaint has to name
    // the chip that does, with its label, so that the user can correct the option.
    const Finished bad = run(cmd({"stream", "--irq", "gpiochip3:4", "--count", "1"}));
    EXPECT_EQ(bad.exitCode, 2) << describe(bad);
    EXPECT_NE(bad.err.find("/dev/gpiochip0 (pinctrl-bcm2711)"), std::string::npos) << bad.err;
}

TEST_F(NavletCli, EventsPrintsTheShakenChipsEventsOneLineEach) {
    // The built-in chip is shaken twice a second: any-motion, by default.
    const Finished f = run(cmd({"events", "--count", "3"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto rows = lines(f.out);
    ASSERT_EQ(rows.size(), 3u) << f.out;
    double previous = 0;
    for (const auto& row : rows) {
        // The whole line is a time with three decimals and the event's name. Events have no header
        // line, so a count of three gives three lines.
        ASSERT_TRUE(std::regex_match(row, std::regex(R"([0-9]+\.[0-9]{3} any-motion)"))) << row;
        // stod again takes just the leading time. Equal times are allowed, since two events may
        // fall into the same millisecond of the printed form.
        EXPECT_GE(std::stod(row), previous);
        previous = std::stod(row);
    }

    // A value the chip's register cannot hold names its option; a still chip
    // gives one no-motion event; Ctrl-C ends the wait with exit 0.
    const Finished big = run(cmd({"events", "--high-g", "99999", "--seconds", "1"}));
    // The number is well formed, so the option's own syntax check passes it; it is the range of
    // the chip's register that rules it out. That still has to end as bad usage, and without
    // waiting for the --seconds limit.
    EXPECT_EQ(big.exitCode, 2) << describe(big);
    EXPECT_NE(big.err.find("--high-g 99999: high-g threshold"), std::string::npos) << big.err;
    // The line is given by the GPIO chip's label here, where the stream test uses a line name such
    // as GPIO17. Both forms must lead to the built-in chip's INT pin.
    const Finished still = run(cmd({"events", "--sim-scenario", "still", "--no-motion", "20,1",
                                    "--irq", "pinctrl-bcm2711:4", "--count", "1"}));
    ASSERT_EQ(still.exitCode, 0) << describe(still);
    EXPECT_TRUE(
        std::regex_match(lines(still.out).at(0), std::regex(R"([0-9]+\.[0-9]{3} no-motion)")))
        << still.out;
    Background waiting(
        cmd({"events", "--sim-scenario", "still", "--gyro-any-motion", "50", "--verbose"}));
    // The signal may be sent only once the program is waiting for events, and with nothing moving
    // there is no output to go by. The library's message, shown on standard error by --verbose,
    // marks that moment.
    ASSERT_TRUE(waiting.waitFor("Starting motion event thread...", true));
    const Finished stopped = waiting.stop(SIGINT);
    EXPECT_EQ(stopped.exitCode, 0) << describe(stopped);
    EXPECT_EQ(stopped.out, "") << "a still chip does not move";
}

/// An INT line the library cannot have: `{what}` in a fresh folder.
struct BadLineRow {
    const char* name;
    // LINE stands for the faulty GPIO line and PORT for the simulator's link; both paths are known
    // only when the test runs.
    std::vector<std::string> args;  ///< after the subcommand's --uart; LINE is replaced
    const char* what;               ///< "missing" or "plain" (a regular file as the chip)
};

class NavletCliBadIntLine : public NavletCli, public ::testing::WithParamInterface<BadLineRow> {};

TEST_P(NavletCliBadIntLine, FailsAtOnceWithTheLibrarysReason) {
    // The chip answers (a navlet sim in another process); only its INT line is wrong.
    ScratchDir dir;
    const std::string link = dir.file("chip");
    Background sim(cmd({"sim", "--uart-link", link, "--baud", "0", "--scenario", "still"}));
    // firstLine() returns what the simulator prints once it can be reached. Waiting for it keeps
    // the command below from finding no chip, which would give the same exit code for another
    // reason.
    ASSERT_EQ(sim.firstLine(), link);
    const std::string chip = dir.file("gpiochip9");
    // For "missing" nothing is created, so the path leads nowhere. For "plain" a regular file is
    // put there, which can be opened but is not a GPIO chip.
    if (std::string(GetParam().what) == "plain")
        std::ofstream(chip) << "not a GPIO chip";
    std::vector<std::string> args{navlet()};
    // Each argument is taken by value and compared with the two placeholders; anything else passes
    // through. LINE becomes the chip's path with :17 behind it, the form CHIP:LINE.
    for (std::string arg : GetParam().args)
        args.push_back(arg == "LINE" ? chip + ":17" : arg == "PORT" ? link : arg);
    // Started after the simulator is up, so the measured time is that of the failing command
    // alone.
    const auto start = Clock::now();
    expectOneLine(run(args), kNoDevice, "--irq " + chip + ":17: ");
    EXPECT_LT(Clock::now() - start, kPromptly) << "not after a wait for readings";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NavletCliBadIntLine,
    ::testing::Values(
        BadLineRow{"EventsMissingChip", {"events", "--uart", "PORT", "--irq", "LINE"}, "missing"},
        BadLineRow{"EventsPlainFile", {"events", "--uart", "PORT", "--irq", "LINE"}, "plain"},
        BadLineRow{"StreamMissingChip",
                   {"stream", "--uart", "PORT", "--irq", "LINE", "--format", "csv"},
                   "missing"}),
    support::CaseName{});

/// TERM set to `value` while alive.
class TermIs {
public:
    // Changes the environment of the whole test process, which the programs it starts inherit. The
    // old value is copied before setenv, because the pointer from getenv need not survive the
    // change.
    explicit TermIs(const char* value) {
        if (const char* old = std::getenv("TERM"))
            old_ = old;
        ::setenv("TERM", value, 1);
    }
    // Restores what was there, and removes the variable when it had been unset: an optional keeps
    // "unset" apart from "set to nothing".
    ~TermIs() {
        if (old_)
            ::setenv("TERM", old_->c_str(), 1);
        else
            ::unsetenv("TERM");
    }
    // A copy would put the old value back a second time, possibly over a setting made in between.
    TermIs(const TermIs&) = delete;
    TermIs& operator=(const TermIs&) = delete;

private:
    std::optional<std::string> old_;
};

TEST_F(NavletCli, StreamTableRedrawsInPlaceOnATerminal) {
    const TermIs term("xterm");  // whatever terminal the tests run under
    // The last argument runs the child on a terminal; the table is the default format there, so no
    // --format is given. The escape looked for below, ESC [13A, moves the cursor up 13 lines, the
    // height of the table's block, and has to follow if the table gains or loses a line.
    const Finished f =
        run(cmd({"stream", "--count", "4", "--rate", "8"}), std::chrono::seconds(60), true);
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_NE(f.out.find("orientation"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("calibration"), std::string::npos) << f.out;
    // After the first block, each redraw moves back up over the previous one.
    EXPECT_NE(f.out.find("\x1b[13A"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("Ctrl-C to stop"), std::string::npos) << f.out;
    // CSV rows would be full of commas, so one comma is enough to show that the wrong format was
    // chosen.
    EXPECT_EQ(f.out.find(','), std::string::npos) << "no CSV on a terminal by default";
}

TEST_F(NavletCli, StreamTableSaysWhenTheTerminalIsTooSmall) {
    const TermIs term("xterm");
    // The size is given as 12 rows by 50 columns, while the message names the width first, 50x12.
    // The size needed is left open in the pattern, since it depends on the table's layout.
    const Finished f =
        navlet::testing::runOnTerminal(cmd({"stream", "--count", "2", "--rate", "10"}), {12, 50});
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_TRUE(std::regex_search(
        f.err, std::regex("warning: the table needs a terminal of [0-9]+x[0-9]+ characters "
                          "and this one has 50x12; printing CSV lines instead")))
        << f.err;
    // The header and two samples: a terminal that is too small changes the format but does not
    // cost the user any readings.
    EXPECT_EQ(lines(f.out).size(), 3u) << f.out;
}

TEST_F(NavletCli, StreamWarnsWhenTheLineCannotCarryTheRate) {
    const Finished f = run(cmd({"stream", "--count", "2", "--rate", "1000", "--format", "csv"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    // At ten bits a byte the line moves 11520 bytes a second, so 226 readings a second leave about
    // 51 bytes for each. The run still ends with 0, because the limit is worth a warning and not a
    // refusal.
    EXPECT_NE(f.err.find("navlet: warning: a 115200-baud line carries about 226 readings a second; "
                         "--rate 1000 will "
                         "not be reached"),
              std::string::npos)
        << f.err;
    // 100 a second is below what the line carries. Comparing with an empty string shows that the
    // warning stays away, and that a normal stream says nothing on standard error.
    EXPECT_EQ(run(cmd({"stream", "--count", "2", "--rate", "100", "--format", "csv"})).err, "");
}

TEST_F(NavletCli, CalibrateWaitsForAllFourThenSaves) {
    ScratchDir dir;
    const std::string file = dir.file("cal.bin");
    const Finished f = run(cmd({"calibrate", "--save", file, "--sim-calibration", "ramp",
                                "--sim-calibration-step", "150"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto out = lines(f.out);
    // At the least, a line of lower levels, the line with all four at 3/3, "fully calibrated" and
    // the note of the file saved.
    ASSERT_GE(out.size(), 4u) << f.out;
    // Not a terminal: one line per change of levels, each with the hint.
    EXPECT_NE(
        f.out.find("sys 2/3  gyro 2/3  accel 2/3  mag 2/3  hint: gyro: hold the sensor still"),
        std::string::npos)
        << f.out;
    // The three lines are matched as one string, so nothing may stand between the last level being
    // reached, the announcement and the save. The line of full levels must also carry no hint.
    EXPECT_NE(
        f.out.find("sys 3/3  gyro 3/3  accel 3/3  mag 3/3\nfully calibrated\noffsets saved to " +
                   file),
        std::string::npos)
        << f.out;
    // The offsets of a fully calibrated virtual chip, not the zeros before it.
    EXPECT_EQ(bytesOf(file),
              std::vector<unsigned char>(kCalibratedBlock.begin(), kCalibratedBlock.end()));
}

TEST_F(NavletCli, CalibrateOnAStillChipCalibratesItsGyroscopeButNeverItsMagnetometer) {
    // The chip's own model: still, only the gyroscope calibrates (a step of
    // 100 ms of stillness a level), and without the others the fusion does not.
    const Finished f = run(cmd({"calibrate", "--timeout", "1.5", "--sim-scenario", "still",
                                "--sim-calibration", "motion", "--sim-calibration-step", "100"}));
    EXPECT_EQ(f.exitCode, kFailed) << describe(f);
    // Only the end is compared, because without --save a note about the offsets comes first. Three
    // levels of 100 ms each fit several times into the 1.5 s, so the gyroscope's 3/3 is not a
    // matter of luck.
    EXPECT_TRUE(f.err.ends_with(
        "not fully calibrated after 1.5 s: sys 0/3  gyro 3/3  accel 0/3  mag 0/3\n"))
        << describe(f);
    for (const auto& line : lines(f.out))
        EXPECT_EQ(line.find("mag 3/3"), std::string::npos) << line;
}

TEST_F(NavletCli, CalibrateOnTheBuiltInChipFollowsItsCalibrationDance) {
    // Without --sim-scenario the built-in chip dances, a step of 100 ms.
    const Finished f = run(cmd({"calibrate", "--timeout", "60", "--sim-calibration-step", "100"}));
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    // Without --save the announcement is the last line; nothing about a file may follow it.
    EXPECT_TRUE(f.out.ends_with("sys 3/3  gyro 3/3  accel 3/3  mag 3/3\nfully calibrated\n"))
        << f.out;
}

TEST_F(NavletCli, CalibrateGivesUpAtItsTimeout) {
    // A step of 0 keeps the ramp at its starting levels for this run, so the time-out is what ends
    // it. The complete text of standard error is compared: the note that nothing will be kept,
    // then the levels as they stood.
    const Finished f = run(cmd({"calibrate", "--timeout", "0.5", "--sim-calibration", "ramp",
                                "--sim-calibration-step", "0"}));
    EXPECT_EQ(f.exitCode, kFailed) << describe(f);
    EXPECT_EQ(
        f.err,
        "navlet: note: without --save FILE the offsets are not kept; the chip forgets them when it "
        "is "
        "reset\nnavlet: not fully calibrated after 0.5 s: sys 0/3  gyro 0/3  accel 0/3  mag 0/3\n");
}

TEST_F(NavletCli, OffsetsSaveThenLoad) {
    ScratchDir dir;
    const std::string file = dir.file("offsets.bin");
    const Finished saved = run(cmd({"offsets", "save", file}));
    ASSERT_EQ(saved.exitCode, 0) << describe(saved);
    // The size is checked and not the content, since an uncalibrated chip's offsets are not what
    // this half of the test is about. The warning goes with exit 0: the file is still written.
    EXPECT_EQ(bytesOf(file).size(), 22u);
    EXPECT_NE(saved.err.find("not fully calibrated"), std::string::npos)
        << "a fresh chip's offsets are flagged";

    // A file with known values goes into the chip and is echoed back.
    writeBlock(file);
    const Finished loaded = run(cmd({"offsets", "load", file}));
    ASSERT_EQ(loaded.exitCode, 0) << describe(loaded);
    // Loading a plausible file is silent on standard error, so a warning here would mean that the
    // file had been doubted.
    EXPECT_EQ(loaded.err, "");
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("accel offset x +-18\n"))) << loaded.out;
    // Bytes 10 and 11 of the block, 0x84 and 0x01, make 0x0184, or 388. Together with the first
    // and last values this shows that the block is neither shifted nor read with its bytes
    // swapped.
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("mag offset z +388\n"))) << loaded.out;
    EXPECT_TRUE(std::regex_search(loaded.out, std::regex("mag radius +742\n"))) << loaded.out;
}

// --- Stop signals, a silent chip, a dead link ---------------------------------

/// The time from `signal` to the end of `child`, and how it ended.
std::pair<Finished, Clock::duration> stopAndTime(Background& child, int signal) {
    // The clock starts before the signal is sent and stops when stop() has returned, so the time
    // includes the child's whole way out and the collecting of its output.
    const auto sent = Clock::now();
    Finished f = child.stop(signal);
    return {f, Clock::now() - sent};
}

// A terminal nobody answers on: begin() tries for about 1.5 s and would
// end with "no BNO055 answered" (exit 3). A stop that comes while it tries
// ends the program with the code of an interruption instead.
struct StopRow {
    std::vector<std::string> command;
    int signal;
    int code;
    // Compared as a whole, so an empty string here demands silence.
    const char* err;
};

class NavletCliStopDuringBegin : public NavletCli, public ::testing::WithParamInterface<StopRow> {};

TEST_P(NavletCliStopDuringBegin, EndsAtOnce) {
    const StopRow& row = GetParam();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Starts from the bare program path and then adds the row's words and the port, as the port is
    // known only now.
    auto argv = cmd({});
    argv.insert(argv.end(), row.command.begin(), row.command.end());
    argv.insert(argv.end(), {"--uart", ::ptsname(master)});
    Background child(argv);
    // The first request to the chip: begin() is under way.
    pollfd p{master, POLLIN, 0};
    // The child's first bytes arrive at this end, which proves that it has opened the port and is
    // talking to the chip. A fixed sleep could send the signal before the program had its handlers
    // in place. The limit is 30 s, for a heavily loaded machine.
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    const Finished f = child.stop(row.signal);
    ::close(master);
    EXPECT_EQ(f.exitCode, row.code) << describe(f);
    EXPECT_EQ(f.err, row.err);
}

// `stream` and `view` run until somebody stops them, so a stop is their normal end, with 0 and no
// message. `info` and `calibrate` had a result to deliver and did not, so they end with 130 and
// say so.
INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliStopDuringBegin,
    ::testing::Values(StopRow{{"stream"}, SIGINT, 0, ""},
                      StopRow{{"info"}, SIGTERM, kInterrupted, "navlet: interrupted\n"},
                      StopRow{
                          {"calibrate"}, SIGHUP, kInterrupted, "navlet: calibration interrupted\n"},
                      StopRow{{"view", "--port", "0"}, SIGTERM, 0, ""}),
    [](const ::testing::TestParamInfo<StopRow>& info) { return info.param.command.front(); });

// Each waits in a read the chip never answers when the signal comes.
struct SilentStopRow {
    std::vector<std::string> args;
    const char* started;  ///< once the chip is up, on standard output
    bool onErr;           ///< ... or on standard error
    int code;
    // Compared with the end of standard error, unlike in StopRow. An empty string matches any
    // ending, so the rows for `stream` and `view` leave standard error unchecked.
    const char* err;
};

class NavletCliStopWhileSilent : public NavletCli,
                                 public ::testing::WithParamInterface<SilentStopRow> {};

TEST_P(NavletCliStopWhileSilent, EndsPromptly) {
    const SilentStopRow& row = GetParam();
    std::vector<std::string> argv{navlet()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    Background child(argv);
    ASSERT_TRUE(child.waitFor(row.started, row.onErr));
    // The awaited text is printed just before the read that hangs. The pause gives the child time
    // to get into that read, which is the state under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [f, took] = stopAndTime(child, SIGINT);
    EXPECT_EQ(f.exitCode, row.code) << describe(f);
    EXPECT_TRUE(f.err.ends_with(row.err)) << f.err;
    // Four seconds against about ten for one unanswered read: a program that waited for the read
    // to give up before looking at the signal would fail here.
    EXPECT_LT(took, kPromptly);
}

// The text to wait for differs because each command shows in its own way that it is running. For
// `info` it is the library's complaint about the bus, shown by -v, so there the silence has
// already been noticed when the signal comes.
INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliStopWhileSilent,
    ::testing::Values(
        SilentStopRow{{"stream", "--format", "csv", kSilentLevels}, "\n", false, 0, ""},
        SilentStopRow{{"calibrate", kSilentLevels},
                      "calibrating",
                      false,
                      kInterrupted,
                      "navlet: calibration interrupted\n"},
        SilentStopRow{
            {"info", "-v", kSilentChip}, "I2C/UART", true, kInterrupted, "navlet: interrupted\n"},
        SilentStopRow{{"view", "--port", "0", kSilentChip}, "http://", false, 0, ""}),
    [](const ::testing::TestParamInfo<SilentStopRow>& info) { return info.param.args.front(); });

TEST_F(NavletCli, SecondStopSignalLeavesWhileTheSaveIsStuck) {
    // A FIFO with a reader that reads nothing, its pipe full: the save
    // waits in its write. The first Ctrl-C lets the save finish; the second
    // leaves at once.
    ScratchDir dir;
    const std::string fifo = dir.file("cal.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first: opening a FIFO for writing with O_NONBLOCK fails while it
    // has no reader. O_CLOEXEC keeps both descriptors out of the child. O_NONBLOCK belongs to
    // these two openings, so the child's own write still blocks.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    // Writes until the pipe refuses more. Blocks of 4096 bytes go into a Linux pipe whole or not
    // at all, and they leave its buffers completely filled, so there is no room even for the 22
    // bytes that the child wants to write.
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    Background child(cmd({"offsets", "save", fifo}));
    // Waits until the child sleeps in the kernel's function for writing to a pipe. Before that the
    // signal would meet another stage, where one Ctrl-C is enough to end the program.
    ASSERT_TRUE(child.waitInKernel("pipe_write"));
    // The first signal must have been handled before the second is sent. Two pending signals of
    // the same kind are merged into one, and the child would then see a single Ctrl-C and go on
    // waiting.
    ASSERT_TRUE(child.signalTaken(SIGINT)) << "a stop waits for the save";
    const auto [f, took] = stopAndTime(child, SIGINT);
    ::close(filler);
    ::close(reader);
    EXPECT_EQ(f.exitCode, kInterrupted) << describe(f);
    EXPECT_LT(took, kPromptly);
}

TEST_F(NavletCli, StopDuringOffsetsSaveLeavesNoFileBehind) {
    ScratchDir dir;
    const std::string file = dir.file("cal.bin");
    Background child(cmd({"offsets", "save", file, kSilentOffsets}));
    // Printed after the levels were read, just before the offsets are.
    ASSERT_TRUE(child.waitFor("not fully calibrated", true));
    // Time to go from the warning into the read of the offsets, which this fault leaves
    // unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [f, took] = stopAndTime(child, SIGINT);
    EXPECT_EQ(f.exitCode, kInterrupted) << describe(f);
    EXPECT_TRUE(f.err.ends_with("navlet: interrupted\n")) << f.err;
    EXPECT_LT(took, kPromptly);
    // The folder was made for this test and the target is the one file that belongs in it, so an
    // empty folder also rules out a temporary file under a name that the test does not know.
    EXPECT_TRUE(fs::is_empty(fs::path(file).parent_path()))
        << "neither the file nor a temporary one";
}

// The chip stops answering once it is up. Each read the library tries
// takes about 10 s; the link is called dead after 5 s without an answer.
struct DeadLinkRow {
    const char* name;
    std::vector<std::string> args;
    int code;
    // Looked for anywhere in standard error; the test also wants the library's own complaint
    // there, and the order of the two is left open.
    std::string err;
};

class NavletCliDeadLink : public NavletCli, public ::testing::WithParamInterface<DeadLinkRow> {};

TEST_P(NavletCliDeadLink, IsReportedAsSuch) {
    const DeadLinkRow& row = GetParam();
    std::vector<std::string> argv{navlet()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    Background child(argv);
    // The first line of output shows that the chip was reached, so what follows is a link that
    // died and not a device that was never found. The time is measured from here.
    ASSERT_TRUE(child.waitFor("\n"));
    const auto up = Clock::now();
    const Finished f = child.wait();
    const auto took = Clock::now() - up;
    EXPECT_EQ(f.exitCode, row.code) << describe(f);
    EXPECT_NE(f.err.find(row.err), std::string::npos) << f.err;
    EXPECT_NE(f.err.find("I2C/UART"), std::string::npos)
        << "the library's last complaint is quoted: " << f.err;
    // The lower bound is 2 s because one row sets a limit of 3 s, and the silence may have begun a
    // little before this test saw the first line. The upper bound is what one unanswered read
    // takes.
    EXPECT_GE(took, std::chrono::seconds(2)) << "not before the silence lasted";
    EXPECT_LT(took, std::chrono::seconds(10)) << "well before the reads in progress give up";
}

// The last row shows that a --timeout shorter than 5 s also shortens the wait for a dead link, and
// that the message then names 3 s. Its name differs from the row before because both run
// `calibrate` and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliDeadLink,
    ::testing::Values(DeadLinkRow{"stream",
                                  {"stream", "--format", "csv", kSilentChip},
                                  kFailed,
                                  "navlet: no readings for 5 s from the built-in"},
                      DeadLinkRow{"calibrate",
                                  {"calibrate", kSilentChip},
                                  kFailed,
                                  "navlet: no answer for 5 s from the built-in"},
                      DeadLinkRow{"calibrateTimeout3",
                                  {"calibrate", "--timeout", "3", kSilentChip},
                                  kFailed,
                                  "navlet: no answer for 3 s from the built-in"}),
    support::CaseName{});

// --- Output that cannot be written ---------------------------------------------

/// Standard output on a full device; the subcommand and its arguments.
using NavletCliOutputError = NavletCliCommand;

TEST_P(NavletCliOutputError, EndsTheProgram) {
    ScratchDir dir;
    std::vector<std::string> args = argv();
    for (auto& arg : args) {
        if (arg == "CALIBRATION_FILE") {
            arg = dir.file("cal.bin");
            writeBlock(arg);
        }
    }
    // Opening /dev/full succeeds and each write to it fails with "No space left on device". The
    // error thus appears when output is written or flushed, which is where the program has to
    // notice it.
    Background child(args, OutputTo{"/dev/full", false});
    const Finished f = child.wait();
    EXPECT_EQ(f.exitCode, kFailed) << describe(f);
    // Only the end is compared: some of these commands put notes on standard error first, such as
    // the one from `calibrate` without --save.
    EXPECT_TRUE(
        f.err.ends_with("navlet: cannot write to standard output: No space left on device\n"))
        << f.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliOutputError,
    ::testing::Values(std::vector<std::string>{"info", "--sim-scenario", "still"},
                      std::vector<std::string>{"stream", "--count", "5"},
                      std::vector<std::string>{"offsets", "load", "CALIBRATION_FILE"},
                      std::vector<std::string>{"calibrate", "--sim-calibration", "ramp",
                                               "--sim-calibration-step", "100"},
                      std::vector<std::string>{"view", "--port", "0"}),
    commandName);

TEST_F(NavletCli, OutputClosedByItsReaderEndsTheStreamAsPlanned) {
    // As `navlet stream | head -2`: a reader that has what it wanted is a
    // normal end, without a word, as for other Unix tools.
    Background child(cmd({"stream", "--format", "csv", "--rate", "50"}));
    ASSERT_TRUE(child.waitFor("\n"));
    // Closing the reading end after the first line makes a later write fail with a broken pipe.
    // Exit 0 shows that the program dealt with this itself and was not killed by SIGPIPE.
    child.closeOutput();
    const Finished f = child.wait(std::chrono::seconds(30));
    EXPECT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_EQ(f.err, "");
}

/// Standard output closed (`>&-`): the subcommand and its arguments.
using NavletCliOutputClosed = NavletCliCommand;

// The kernel gives a new file the lowest free descriptor, which is why a closed descriptor 1 would
// be taken by the next thing opened. The message is the system's text for EBADF, the error of a
// write to a closed descriptor.
TEST_P(NavletCliOutputClosed, FailsInsteadOfWritingIntoWhatTookItsPlace) {
    // Descriptor 1 free, the first device or socket opened would become
    // standard output: the report would go into the chip's serial line.
    Background child(argv(), OutputTo{"", false, true});
    const Finished f = child.wait();
    EXPECT_EQ(f.exitCode, kFailed) << describe(f);
    EXPECT_TRUE(f.err.ends_with("navlet: cannot write to standard output: Bad file descriptor\n"))
        << f.err;
}

// `sim` is among the rows because its output, the path of its terminal, is the one way to learn
// where the chip is.
INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliOutputClosed,
    ::testing::Values(std::vector<std::string>{"info", "--sim-scenario", "still"},
                      std::vector<std::string>{"stream", "--count", "5", "--format", "csv"},
                      std::vector<std::string>{"sim"},
                      std::vector<std::string>{"view", "--port", "0"}),
    commandName);

/// On a terminal without cursor movement: the subcommand and its arguments.
using NavletCliDumbTerminal = NavletCliCommand;

TEST_P(NavletCliDumbTerminal, GetsNoCursorEscapes) {
    const TermIs dumb("dumb");
    const Finished f = run(argv(), std::chrono::seconds(60), true);
    EXPECT_EQ(f.exitCode, 0) << describe(f);
    // Without this, a program that printed nothing would pass the check for escapes below.
    EXPECT_NE(f.out, "");
    EXPECT_EQ(f.out.find('\x1b'), std::string::npos) << f.out;
}

// `stream` asks for the table by name, which makes this the harder case: the format that normally
// redraws itself must then be printed without moving the cursor.
INSTANTIATE_TEST_SUITE_P(
    Commands, NavletCliDumbTerminal,
    ::testing::Values(std::vector<std::string>{"stream", "--count", "3", "--rate", "20", "--format",
                                               "table"},
                      std::vector<std::string>{"calibrate", "--sim-calibration-step", "100"}),
    commandName);

TEST_F(NavletCli, OutputSlowReaderOnANonBlockingPipeGetsEveryLine) {
    Background child(cmd({"stream", "--format", "csv", "--rate", "200", "--count", "400",
                          "--sim-scenario", "still"}),
                     OutputTo{"", true});
    // The pipe fills (400 lines are well over its 64 KiB) while nobody reads.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // 400 samples at 200 a second take two seconds, so after the pause of three the child has met
    // a full pipe. A non-blocking write then fails with EAGAIN, and the program has to wait and
    // try again; lines dropped or cut in half would show in the count of 401, header included.
    const Finished f = child.wait();
    EXPECT_EQ(f.exitCode, 0) << describe(f);
    EXPECT_EQ(lines(f.out).size(), 401u);
}

// --- navlet sim in its own process, the library on the other side ---------------

TEST_F(NavletCli, SimServesOtherProcessesThroughItsLink) {
    ScratchDir dir;
    const std::string link = dir.file("chip");
    // Three refused reads of the calibration register: info recovers and
    // the diagnostics show them. A loaded machine can add late answers (the
    // serial time-out is 0.1 s), so the count is at least three.
    Background sim(
        cmd({"sim", "--uart-link", link, "--baud", "0", "--fault", "fail:count=3,reg=0x35"}));
    ASSERT_EQ(sim.firstLine(), link);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the terminal.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const Finished info = run(cmd({"info", "--uart", link}));
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_TRUE(std::regex_search(info.out, std::regex("calibration +sys 0/3"))) << info.out;
    std::smatch failures;
    ASSERT_TRUE(
        std::regex_search(info.out, failures, std::regex("diagnostics +([0-9]+) read failures")))
        << info.out;
    // Counted from the captured number, so that late answers may add to the three refusals that
    // were asked for.
    EXPECT_GE(std::stoi(failures[1]), 3) << info.out;

    // A second client on the same simulator, after the first has closed the port: the chip goes on
    // serving when a user leaves. The header and three samples make four lines.
    const Finished stream =
        run(cmd({"stream", "--uart", link, "--count", "3", "--format", "csv", "--rate", "20"}));
    ASSERT_EQ(stream.exitCode, 0) << describe(stream);
    EXPECT_EQ(lines(stream.out).size(), 4u) << stream.out;

    const Finished end = sim.stop(SIGTERM);
    EXPECT_EQ(end.exitCode, 0) << describe(end);
    EXPECT_TRUE(std::regex_search(end.err, std::regex("stopped after [1-9][0-9]* frames")))
        << end.err;
    // symlink_status does not follow the link. A plain exists(link) would also be false for a link
    // left behind whose terminal is gone, and would miss just what is tested.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the simulator";
}

TEST_F(NavletCli, SimPrintsItsTerminalAndLeavesOtherFilesAlone) {
    Background plain(cmd({"sim", "--scenario", "still"}));
    const std::string path = plain.firstLine();
    EXPECT_TRUE(std::regex_match(path, std::regex("/dev/pts/[0-9]+"))) << path;
    // For the simulator a stop is the normal end, with 0 on SIGINT here and on SIGTERM and SIGHUP
    // in other tests.
    EXPECT_EQ(plain.stop(SIGINT).exitCode, 0);

    ScratchDir dir;
    const std::string taken = dir.file("taken");
    std::ofstream(taken) << "keep me";
    // A regular file already has the name wanted for the link. The refusal is half of the check;
    // reading the text back afterwards shows that the file was not replaced or emptied on the way.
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
    // The simulator is stopped before its log is read, so that whatever it still held back has
    // been written.
    EXPECT_EQ(sim.stop(SIGTERM).exitCode, 0);
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // A line of the log names the bus, the direction, the register page, the register, the length,
    // the bytes and the outcome. Here a read of one byte at 0x00 returns A0, the chip's
    // identifier.
    EXPECT_TRUE(std::regex_search(text, std::regex(" UART R p0 0x00 1 \\[A0\\] ok\n")))
        << "CHIP_ID read\n"
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(" UART W p0 0x3F 1 \\[20\\] ok\n"))) << "reset\n"
                                                                                        << text;

    expectOneLine(run(cmd({"sim", "--log", dir.file("missing/transactions.log")})), kFailed,
                  "cannot write the log");
}

/// The host's end of a simulator's terminal, raw and 8N1 as the chip wants it.
class RawPort {
public:
    explicit RawPort(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        // A new terminal starts in line mode with echo: bytes would be held until a newline, and
        // the simulator's answers would be sent back to it as if they were requests. If opening
        // fails, fd_ stays -1 and the first send() reports it.
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    // A copy would close the same descriptor a second time, by then perhaps in use for something
    // else.
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;
    ~RawPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A partial write counts as a failure, so a test never waits for the answer to a request that
    // went out incomplete.
    bool send(const std::vector<unsigned char>& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    /// Up to `n` bytes, waiting at most two seconds for them.
    std::vector<unsigned char> receive(std::size_t n) {
        std::vector<unsigned char> out;
        // The deadline is fixed once for the whole answer. Each poll waits at most 50 ms, so the
        // loop gets back to look at the clock even when no byte arrives.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            unsigned char b[64];
            // Takes no more than is still missing, so bytes beyond `n` stay in the terminal for
            // the next call. An answer that is too short comes back as it is and fails the
            // caller's comparison.
            const ssize_t got = ::read(fd_, b, std::min(sizeof b, n - out.size()));
            if (got > 0)
                out.insert(out.end(), b, b + got);
        }
        return out;
    }

private:
    int fd_;
};

TEST_F(NavletCli, SimLogsEveryAnswerAndEveryByteItCouldNotUse) {
    ScratchDir dir;
    const std::string log = dir.file("line.log");
    Background sim(
        cmd({"sim", "--baud", "0", "--scenario", "still", "--char-timeout", "40", "--log", log}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty());
    {
        RawPort host(port);
        // A request starts with 0xAA, and neither of these bytes does. Both together get one
        // refusal, EE 06, and the log lists them in one entry as stray.
        ASSERT_TRUE(host.send({0x55, 0x66}));  // no start byte
        EXPECT_EQ(host.receive(2), (std::vector<unsigned char>{0xEE, 0x06}));
        // A complete request: the start byte, 1 for a read, register 0x00, length 1. The answer
        // carries BB, the length 1 and the byte A0. It also shows that the chip is ready for a
        // request right after the stray bytes.
        ASSERT_TRUE(host.send({0xAA, 0x01, 0x00, 0x01}));
        EXPECT_EQ(host.receive(3), (std::vector<unsigned char>{0xBB, 0x01, 0xA0}));
        // Two of the four bytes of a read request. The simulator gives up on the rest after the 40
        // set by --char-timeout and answers EE 0A, which receive() waits for, so the sequence is
        // finished before the port is closed.
        ASSERT_TRUE(host.send({0xAA, 0x01}));  // never finished
        EXPECT_EQ(host.receive(2), (std::vector<unsigned char>{0xEE, 0x0A}));
    }
    EXPECT_EQ(sim.stop(SIGTERM).exitCode, 0);
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // One pattern over six consecutive lines, so it fixes their order and allows nothing in
    // between: each request or unused run of bytes is followed directly by its answer.
    EXPECT_TRUE(std::regex_search(
        text, std::regex(" UART unused \\[55 66\\] stray\n +[0-9.]+ UART answer \\[EE 06\\]\n"
                         " +[0-9.]+ UART R p0 0x00 1 \\[A0\\] ok\n"
                         " +[0-9.]+ UART answer \\[BB 01 A0\\]\n"
                         " +[0-9.]+ UART unused \\[AA 01\\] incomplete\n"
                         " +[0-9.]+ UART answer \\[EE 0A\\]\n")))
        << text;
}

TEST_F(NavletCli, SimLinkTouchesOnlyItsOwn) {
    ScratchDir dir;
    // A user's own link stays, whatever it points at.
    const std::string mine = dir.file("mine");
    // The link leads to something that is not a terminal, so it cannot be one that a simulator
    // left. That it is refused by name, and afterwards still leads to the same place, is the point
    // of this part.
    fs::create_symlink("/etc/hostname", mine);
    expectOneLine(run(cmd({"sim", "--uart-link", mine})), kFailed,
                  "exists and is a symbolic link to /etc/hostname");
    EXPECT_EQ(fs::read_symlink(mine), "/etc/hostname");

    // A link of a simulator that still runs is refused; its owner removes it.
    const std::string link = dir.file("chip");
    Background first(cmd({"sim", "--uart-link", link}));
    ASSERT_EQ(first.firstLine(), link);
    // Remembered so that the check after the refused second start can tell an untouched link from
    // one that was replaced by another of the same name.
    const fs::path terminal = fs::read_symlink(link);
    expectOneLine(run(cmd({"sim", "--uart-link", link})), kFailed, "which is in use");
    EXPECT_EQ(fs::read_symlink(link), terminal);
    // Closing the terminal (SIGHUP) also takes the link away.
    EXPECT_EQ(first.stop(SIGHUP).exitCode, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    // A stale link (its terminal is gone) is taken over; a link someone put
    // in its place meanwhile outlives the simulator.
    fs::create_symlink("/dev/pts/999999", link);
    Background second(cmd({"sim", "--uart-link", link}));
    ASSERT_EQ(second.firstLine(), link);
    EXPECT_NE(fs::read_symlink(link), "/dev/pts/999999");
    // Swaps the link while its simulator is running. At its end the simulator must compare where
    // the link leads before removing it; going by the name alone would delete somebody else's
    // link.
    fs::remove(link);
    fs::create_symlink("/etc/hostname", link);
    EXPECT_EQ(second.stop(SIGTERM).exitCode, 0);
    EXPECT_EQ(fs::read_symlink(link), "/etc/hostname");
}

/// A link an earlier simulator left behind: it is taken back when that
/// simulator is gone (killed, so that it could not remove it; this one is
/// usually given the same terminal again), and refused with what to do while
/// it runs.
struct LeftLinkRow {
    const char* name;
    bool killed;
};

// googletest finds this by the type of its argument and prints a row by its name. Without it the
// report would show the bytes of the struct, which include an address that changes from run to
// run.
void PrintTo(const LeftLinkRow& row, std::ostream* os) {
    *os << row.name;
}

class NavletCliLeftLink : public NavletCli, public ::testing::WithParamInterface<LeftLinkRow> {};

TEST_P(NavletCliLeftLink, IsTakenBackOnlyWhenItsSimulatorIsGone) {
    ScratchDir dir;
    const std::string link = dir.file("chip");
    Background first(cmd({"sim", "--uart-link", link, "--baud", "0"}));
    ASSERT_EQ(first.firstLine(), link);
    const fs::path terminal = fs::read_symlink(link);
    // The running case ends inside this branch. The refusal must name the terminal the link leads
    // to and say what to do, and the link must be as it was afterwards.
    if (!GetParam().killed) {
        expectOneLine(run(cmd({"sim", "--uart-link", link})), kFailed,
                      "exists and leads to " + terminal.string() +
                          ", which is in use: stop the program that holds it");
        EXPECT_EQ(fs::read_symlink(link), terminal);
        return;
    }
    // SIGKILL cannot be caught, so the simulator has no chance to remove its link. This is how a
    // stale link comes about in practice, and the next line makes sure that the test really has
    // one.
    first.stop(SIGKILL);
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the killed simulator left its link";
    Background second(cmd({"sim", "--uart-link", link, "--baud", "0"}));
    // The streamed part is evaluated only when the assertion fails, so the second simulator is
    // stopped here just to show its output in that case. Normally it runs on and serves the next
    // command.
    ASSERT_EQ(second.firstLine(), link) << describe(second.stop(SIGTERM));
    // A link that merely exists could still lead to the dead terminal. Reading the chip through it
    // shows that it leads to the new simulator.
    const Finished info = run(cmd({"info", "--uart", link}));
    EXPECT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_EQ(second.stop(SIGTERM).exitCode, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

INSTANTIATE_TEST_SUITE_P(Simulators, NavletCliLeftLink,
                         ::testing::Values(LeftLinkRow{"Killed", true},
                                           LeftLinkRow{"Running", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavletCli, SimLinkOutlivesAClosedStandardError) {
    // Its reader gone, the simulator's reports to standard error fail; it
    // serves on and still removes its link at the end.
    ScratchDir dir;
    const std::string link = dir.file("chip");
    Background sim(cmd({"sim", "--uart-link", link, "--baud", "0", "-v"}));
    ASSERT_EQ(sim.firstLine(), link);
    // From here on, writes of the simulator to standard error go to a pipe without a reader. The
    // first line was awaited before this, so the start-up itself is not disturbed.
    sim.closeErrors();
    const Finished info = run(cmd({"info", "--uart", link}));
    EXPECT_EQ(info.exitCode, 0) << describe(info);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1500));  // a report of frames served is due
    // stop() also shows that the simulator was still running: one ended by the failed report could
    // not have left with 0 and would have kept its link on disk.
    const Finished end = sim.stop(SIGTERM);
    EXPECT_EQ(end.exitCode, 0) << describe(end);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// --- The examples, run against a navlet sim ------------------------------------

TEST_F(NavletCli, DemoReadsItsOptionsAsNavletDoes) {
    // The test program is built without the examples in some set-ups; the variable is then unset,
    // env() gives an empty string and the test is skipped instead of failing.
    const std::string demo = env("NAVLET_DEMO");
    if (demo.empty())
        GTEST_SKIP() << "examples not built";
    for (const auto& [args, mentions] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--address", "foo"}, "demo: --address: 'foo' is not a BNO055 address"},
             {{"--i2c", "/dev/navlet-missing-123", "--address", "0x99"}, "demo: --address: '0x99'"},
             {{"--seconds", "abc"}, "demo: --seconds: 'abc' is not a number"},
             {{"--seconds", "nan"}, "demo: --seconds: 'nan' is not a number"},
             {{"--bogus"}, "demo: "}}) {
        // The demo is another program, so the vector starts with its path and cmd() cannot be
        // used.
        std::vector<std::string> argv{demo};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Finished f = run(argv);
        EXPECT_EQ(f.exitCode, kUsage) << describe(f);
        EXPECT_EQ(lines(f.err).size(), 1u) << f.err;
        // The expected text is a prefix, beginning with the demo's own name. For --bogus it is the
        // name alone, which leaves the rest of that message open.
        EXPECT_EQ(f.err.rfind(mentions, 0), 0u) << f.err;
    }
    const Finished help = run({demo, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--seconds"), std::string::npos) << help.out;
}

TEST_F(NavletCli, DemoNamesTheSystemsReasonForABusItCannotUse) {
    const std::string demo = env("NAVLET_DEMO");
    if (demo.empty())
        GTEST_SKIP() << "examples not built";
    for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--i2c", "/dev/navlet-missing-123"},
              "demo: cannot open /dev/navlet-missing-123: No such file or directory"},
             {{"--uart", "/dev/null"},
              "demo: cannot open /dev/null: not a serial port (Inappropriate ioctl for device)"}}) {
        std::vector<std::string> argv{demo};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Finished f = run(argv);
        // The demo ends with 1 for a bus it cannot use, where navlet itself has the separate code
        // 3. Bad options give 2 in both.
        EXPECT_EQ(f.exitCode, 1) << describe(f);
        EXPECT_NE(f.err.find(says), std::string::npos) << f.err;
    }
}

TEST_F(NavletCli, CppExampleReadsTheOrientation) {
    const std::string example = env("NAVLET_CPP_EXAMPLE");
    if (example.empty())
        GTEST_SKIP() << "examples not built";
    // The orientation is compared as text to two decimals further down, so the chip has to lie
    // still and add no noise.
    Background sim(cmd({"sim", "--baud", "0", "--scenario", "still", "--no-noise"}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty());
    const Finished f = run({example, "--uart", port, "3"});
    ASSERT_EQ(f.exitCode, 0) << describe(f);
    const auto out = lines(f.out);
    ASSERT_EQ(out.size(), 3u) << f.out;
    for (const auto& l : out)
        EXPECT_EQ(l, "roll    0.00  pitch    0.00  yaw    0.00");
    // Without a bus there is nothing to read, and the example must say so through its exit code
    // and not end as if it had succeeded.
    EXPECT_EQ(run({example, "--i2c", "/dev/navlet-missing-123", "1"}).exitCode, 1);
}

}  // namespace

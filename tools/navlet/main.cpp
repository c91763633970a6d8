// SPDX-License-Identifier: MIT
// navlet: command-line access to a BNO055 on I2C, on a serial port or in the
// built-in virtual chip.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "fault_option.hpp"
#include "numbers.hpp"
#include "session.hpp"
#include "standard_output.hpp"

using namespace navlet::cli;

namespace {

// Builds the tree of subcommands with CLI11, parses the command line into plain option structs and
// runs the one command chosen. The functions before main serve the error path: they find which
// subcommand was meant, spell its full name and suggest an option close to a mistyped one. After a
// good parse, main fills in the defaults that depend on the chosen command, then calls the
// matching run function inside runSupervised, whose result becomes the exit code. Parse errors
// never get that far: they print one line on standard error and return kExitUsage.
constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 the operation failed, 2 bad command line, 3 no device or no chip "
    "answering,\n"
    "4 bad input file or unusable save target, 130 interrupted.";

/// The subcommand the command line chose, deepest first (offsets load), or
/// the program itself.
const CLI::App& chosen(const CLI::App& app) {
    // Called without arguments, get_subcommands gives the subcommands that were parsed, not all
    // that exist. For "navlet offsets load" the recursion goes from the program to offsets to
    // load, which has none below it and is returned.
    const auto subcommands = app.get_subcommands();
    return subcommands.empty() ? app : chosen(*subcommands.front());
}

/// "navlet offsets load" for a subcommand, "navlet" for the program.
std::string commandName(const CLI::App& app) {
    // Only the program itself has no parent, so the recursion ends there and the names are joined
    // on the way back: "navlet", then "navlet offsets", then "navlet offsets load".
    const CLI::App* parent = app.get_parent();
    return parent == nullptr ? app.get_name() : commandName(*parent) + " " + app.get_name();
}

/// The number of single-character edits between two words.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the Levenshtein table is enough, as each row depends only on the one before.
    // After round i, row[j] is the distance between the first i characters of a and the first j of
    // b. The starting row is for an empty a, where reaching j characters takes j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's cell to the left, which the next line overwrites and a
        // substitution needs.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of dropping a character of a, inserting one of b, or substituting,
            // where the comparison adds 0 for equal characters and 1 otherwise. For "ab" against
            // "b" the row goes from 0 1 to 1 1 and then 2 1, so the distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

/// The option of `command` nearest to the mistyped `word` (its name before
/// any '='), when few enough edits away to be what was meant; empty otherwise.
std::string nearestOption(const CLI::App& command, const std::string& word) {
    // Without an '=' find returns npos and substr keeps the whole word. With one, "--rte=50" is
    // compared as "--rte", so the value does not add to the distance.
    const std::string typed = word.substr(0, word.find('='));
    std::string best;
    // Starts one above the largest distance accepted, because the test below is strict. Up to two
    // edits are allowed, or a third of the typed length if that is more: the 5 characters of
    // "--rte" allow 2, the 17 of "--calibration-stp" allow 5.
    std::size_t bestDistance = std::max<std::size_t>(2, typed.size() / 3) + 1;
    for (const CLI::Option* option : command.get_options()) {
        // CLI11 keeps long names without their dashes, hence the "--" put back before comparing.
        // Short names such as -v are not among them and are never suggested.
        for (const auto& name : option->get_lnames()) {
            const std::size_t d = editDistance(typed, "--" + name);
            // On a tie the option registered first stays, since only a smaller distance replaces
            // it.
            if (d < bestDistance) {
                best = "--" + name;
                bestDistance = d;
            }
        }
    }
    return best;
}

/// A word the chosen command does not take: the first option among them (a
/// stray value is more often the mistyped option's), with the nearest
/// option it has, and where its options are listed.
void reportExtras(const CLI::App& app) {
    const CLI::App& command = chosen(app);
    const std::string help = commandName(command) + " --help";
    std::vector<std::string> extras = app.remaining();
    // Walks from the chosen command up to the program, whose own leftovers are already in the
    // list. Each level goes in front of the ones below it, so for "offsets load" the order is
    // offsets, load, program. When no subcommand was chosen, command is app itself and the loop
    // does not run, which keeps its words from being listed twice.
    for (const CLI::App* sub = &command; sub != &app; sub = sub->get_parent()) {
        const auto more = sub->remaining();
        extras.insert(extras.begin(), more.begin(), more.end());
    }
    const auto option = std::find_if(extras.begin(), extras.end(),
                                     [](const std::string& w) { return w.starts_with("-"); });
    if (option == extras.end()) {
        // The list is tested for being empty before front(), which is undefined on an empty
        // vector.
        std::fprintf(stderr, "navlet: unexpected argument '%s' (see %s)\n",
                     extras.empty() ? "" : extras.front().c_str(), help.c_str());
        return;
    }
    const std::string nearest = nearestOption(command, *option);
    if (nearest.empty()) {
        std::fprintf(stderr, "navlet: %s has no option '%s' (see %s)\n",
                     commandName(command).c_str(), option->c_str(), help.c_str());
    } else {
        std::fprintf(stderr, "navlet: %s has no option '%s'; did you mean '%s'? (see %s)\n",
                     commandName(command).c_str(), option->c_str(), nearest.c_str(), help.c_str());
    }
}

}  // namespace

// Returns 0 for help and version, kExitUsage for a command line that does not parse, and otherwise
// what the chosen command returns. CLI11 holds references to the option variables declared here
// and writes them during the parse, so each must be declared before its option and outlive
// app.parse.
int main(int argc, char** argv) {
    // Before anything is opened: no device or socket may become standard
    // output because descriptor 1 happened to be free.
    if (!secureStandardDescriptors())
        return kExitFailed;
    CLI::App app{
        "Command-line access to a BNO055 orientation sensor on I2C, on a serial port, or in the\n"
        "built-in virtual chip (the default when neither --i2c nor --uart is given).",
        "navlet"};
    app.set_version_flag("--version", std::string("navlet ") + NAVLET_VERSION);
    // Exactly one subcommand. Without one the parse throws RequiredError, which the handler below
    // relies on to recognise a mistyped subcommand.
    app.require_subcommand(1);
    app.footer(kExitCodes);

    // Shared by every subcommand that talks to a chip. As only one of them can be chosen in a run,
    // their options do not overwrite one another.
    BusOptions bus;

    auto* info = app.add_subcommand("info",
                                    "detect the chip; show mode, calibration, temperature, "
                                    "identity, self-test, status, diagnostics");
    addBusOptions(*info, bus);
    std::string infoFormat = "text";
    info->add_option("--format", infoFormat,
                     "text (aligned lines) or json (one object, for scripts)")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    bool infoSelfTest = false;
    info->add_flag("--self-test", infoSelfTest,
                   "run the chip's self-test now (through CONFIG mode and back) instead of showing "
                   "the power-on result");

    StreamOptions stream;
    // Kept apart from stream.format so that a format the user did not ask for stays unset.
    // runStream then picks the table on a terminal and CSV elsewhere.
    std::string streamFormat;
    auto* streamCmd =
        app.add_subcommand("stream", "print readings with a monotonic timestamp per sample");
    addBusOptions(*streamCmd, bus);
    // default_str changes only the text in the help. The rate used when the option is absent is
    // the initial value of stream.rateHz, so the two have to be kept equal by hand.
    addReal(*streamCmd, "--rate", stream.rateHz, 0.1, 1000.0, "samples per second")
        ->default_str("10");
    streamCmd->add_flag("--raw", stream.raw,
                        "the accelerometer, magnetometer and gyroscope triple only");
    streamCmd
        ->add_option("--format", streamFormat,
                     "table (redrawn in place), csv or jsonl; default: table on a "
                     "terminal, csv otherwise")
        ->check(CLI::IsMember({"table", "csv", "jsonl"}));
    addWhole(*streamCmd, "--count", stream.count, 1, UINT64_MAX,
             "stop after N samples (default: run until Ctrl-C)");
    addReal(*streamCmd, "--seconds", stream.seconds, kShortestSeconds, kLongestSeconds,
            "stop after S seconds")
        ->type_name("S");
    // Also acts as the switch: runStream prints the periodic line and the unconditional final
    // summary whenever this value is above zero.
    addReal(*streamCmd, "--health", stream.healthEvery, 0.1, kLongestSeconds,
            "every S seconds, the link's health on standard error (transactions, retries, "
            "refused readings, freezes, reconnections, the reader's pace), and at the end")
        ->type_name("S");
    // A non-empty value makes runStream use the interrupt-driven reader and the raw triple, with
    // or without --raw. The split into chip and line happens there, so a malformed one is reported
    // after the parse, though still with kExitUsage.
    streamCmd
        ->add_option("--irq", stream.irq,
                     "read on the chip's data-ready interrupt: its INT pin on a line of a GPIO "
                     "character device, CHIP:LINE (/dev/gpiochip0:17, gpiochip0:17, a chip "
                     "label) or a line name (GPIO17); streams the raw triple, --rate ignored")
        ->check(pathCheck())
        ->type_name("LINE");
    streamCmd->footer(
        "Units: t s since the start (monotonic clock), roll/pitch/heading degrees, accel, linear "
        "and\n"
        "gravity m/s^2, mag uT, gyro rad/s, temp C, cal_* calibration levels 0-3.");

    EventsOptions events;
    auto* eventsCmd = app.add_subcommand(
        "events", "print the chip's motion events as they come, one line each: time and kind");
    addBusOptions(*eventsCmd, bus);
    auto* eventsIrq =
        eventsCmd
            ->add_option("--irq", events.irq,
                         "the chip's INT pin on a line of a GPIO character device: CHIP:LINE or "
                         "a line name (default on the built-in virtual chip: GPIO17)")
            ->check(pathCheck())
            ->type_name("LINE");
    // Two ways to name the same pin, so excludes makes giving both a parse error. The pointer to
    // the --irq option was kept for this.
    eventsCmd->add_option("--gpio", events.gpio, "the chip's INT pin on sysfs GPIO line N")
        ->type_name("N")
        ->check(CLI::Range(0, 100000))
        ->excludes(eventsIrq);
    // CLI11 gathers options under one help heading when their group text is identical, so all the
    // event options use this one string.
    const std::string eventGroup =
        "Events (each enables one; without any: --any-motion and --high-g with their defaults)";
    eventsCmd
        ->add_option("--any-motion", events.anyMotion,
                     "accelerometer slope above MG mg for SAMPLES samples (1-4, default 4)")
        ->type_name("MG[,SAMPLES]")
        ->group(eventGroup);
    eventsCmd
        ->add_option("--no-motion", events.noMotion,
                     "accelerometer slope below MG mg for S seconds (1-16, 20-80, 88-336; "
                     "default 5)")
        ->type_name("MG[,S]")
        ->group(eventGroup);
    eventsCmd
        ->add_option("--high-g", events.highG,
                     "acceleration above MG mg for MS ms (2-512, default 32)")
        ->type_name("MG[,MS]")
        ->group(eventGroup);
    eventsCmd
        ->add_option("--gyro-any-motion", events.gyroAnyMotion,
                     "angular rate slope above DPS deg/s for SAMPLES samples (4, 8, 12, 16; "
                     "default 4)")
        ->type_name("DPS[,SAMPLES]")
        ->group(eventGroup);
    eventsCmd
        ->add_option("--high-rate", events.highRate,
                     "angular rate above DPS deg/s on any axis for MS ms (2.5-640, default 50)")
        ->type_name("DPS[,MS]")
        ->group(eventGroup);
    addWhole(*eventsCmd, "--count", events.count, 1, UINT64_MAX,
             "stop after N events (default: run until Ctrl-C)");
    addReal(*eventsCmd, "--seconds", events.seconds, kShortestSeconds, kLongestSeconds,
            "stop after S seconds")
        ->type_name("S");
    eventsCmd->footer(
        "Thresholds are converted with the scale of the sensor's range (--accel-range,\n"
        "--gyro-range). Each line: seconds since the start (the edge's time) and the event:\n"
        "any-motion, no-motion, high-g, gyro-any-motion or high-rate. The built-in virtual chip\n"
        "is shaken back and forth unless --sim-scenario says otherwise.");

    RecordOptions record;
    auto* recordCmd = app.add_subcommand(
        "record",
        "write every reading, the calibration levels, mode, configuration, identity and "
        "failure counters to an MCAP file; stop with Ctrl-C");
    recordCmd->add_option("FILE", record.file, "the MCAP file to write (replaced)")->required();
    addBusOptions(*recordCmd, bus);
    addReal(*recordCmd, "--rate", record.rateHz, 0.1, 1000.0, "readings per second")
        ->default_str("100");
    addWhole(*recordCmd, "--count", record.count, 1, UINT64_MAX,
             "stop after N readings (default: run until Ctrl-C)");
    addReal(*recordCmd, "--seconds", record.seconds, kShortestSeconds, kLongestSeconds,
            "stop after S seconds")
        ->type_name("S");

    CalibrateOptions calibrate;
    auto* calibrateCmd = app.add_subcommand(
        "calibrate", "guided calibration: live levels, a hint for the sensor that lags");
    addBusOptions(*calibrateCmd, bus);
    calibrateCmd
        ->add_option("--save", calibrate.saveFile,
                     "store the offsets in FILE once fully calibrated")
        ->check(pathCheck())
        ->type_name("FILE");
    addReal(*calibrateCmd, "--timeout", calibrate.timeoutSeconds, kShortestSeconds, kLongestSeconds,
            "give up after S seconds")
        ->type_name("S");

    std::string offsetsFile;
    auto* offsets =
        app.add_subcommand("offsets", "the calibration file (the chip's 22-byte offset block)");
    // "offsets" does nothing alone: load or save must follow. Both fill the same offsetsFile, as
    // only one can be chosen.
    offsets->require_subcommand(1);
    auto* load = offsets->add_subcommand("load", "write the offsets in FILE into the chip");
    load->add_option("FILE", offsetsFile, "calibration file")->required();
    addBusOptions(*load, bus);
    auto* save = offsets->add_subcommand("save", "read the chip's offsets and store them in FILE");
    save->add_option("FILE", offsetsFile, "calibration file")->required();
    addBusOptions(*save, bus);

    // This command takes no bus options, because it runs the virtual chip itself instead of
    // connecting to one.
    SimOptions sim;
    auto* simCmd = app.add_subcommand(
        "sim",
        "run the virtual chip behind a pseudo-terminal and print its path; stop with Ctrl-C");
    simCmd
        ->add_option("--uart-link", sim.link,
                     "also reach the terminal through a symbolic link at PATH")
        ->type_name("PATH");
    simCmd
        ->add_option("--scenario", sim.scenario,
                     "motion: still, turning, tumbling or calibration-dance (the board rests on "
                     "each face, then spins, over and over)")
        ->check(CLI::IsMember({"still", "turning", "tumbling", "calibration-dance"}))
        ->capture_default_str();
    simCmd->add_option("--fault", sim.faults, "inject a fault (see below; repeatable)")
        ->type_name("FAULT")
        ->check(faultCheck());
    addWholeOf(*simCmd, "--baud", sim.baud, {0u, 9600u, 115200u},
               "pace answers at this line rate; 0 answers at once")
        ->default_str(std::to_string(sim.baud));
    simCmd
        ->add_option("--calibration", sim.calibration,
                     "calibration levels: motion (as the chip's: gyro while still, accel from "
                     "positions held still, mag from turning) or ramp (all rise by one each "
                     "step, whatever the motion)")
        ->check(CLI::IsMember({"motion", "ramp"}))
        ->capture_default_str();
    addWhole(*simCmd, "--calibration-step", sim.calibrationStepMs, 0, kMaxCalibrationStepMs,
             "motion: the stillness one gyro level and one position need, and one step of the "
             "calibration dance; ramp: the time between two levels (0 keeps them at 0)")
        ->type_name("MS")
        ->default_str(std::to_string(sim.calibrationStepMs));
    auto* replayOption =
        simCmd
            ->add_option("--replay", sim.replay,
                         "serve this recording (navlet record) register-exact at its pace while "
                         "the host keeps its mode; other modes answer from the scenario")
            ->type_name("FILE");
    // needs makes --loop without --replay a parse error, since there would be no recording to
    // start again.
    simCmd->add_flag("--loop", sim.loop, "start the recording again at its end")
        ->needs(replayOption);
    addWhole(*simCmd, "--char-timeout", sim.charTimeoutMs, 1, 10'000,
             "the longest gap between two bytes of a request before the chip gives up on it "
             "(EE 0A)")
        ->type_name("MS")
        ->default_str(std::to_string(sim.charTimeoutMs));
    simCmd->add_flag("--no-noise", sim.noNoise,
                     "outputs without the sensors' noise (exact values, for tests)");
    simCmd
        ->add_option("--seed", sim.seed,
                     "seed of the outputs' noise and of the faults' draws (rates, bytes and bits "
                     "hit); the same seed repeats a run")
        ->type_name("N");
    simCmd->add_flag("-v,--verbose", sim.verbose,
                     "report faults as they are armed and the frames served");
    simCmd
        ->add_option("--log", sim.log,
                     "write every transaction, every answer and every byte the chip could not "
                     "use to FILE, one line each (off by default)")
        ->type_name("FILE");
    simCmd->footer(std::string(faultHelp()));

    ViewOptions view;
    auto* viewCmd = app.add_subcommand(
        "view", "show the chip live in a web browser; print the page's URL, stop with Ctrl-C");
    addBusOptions(*viewCmd, bus);
    addWhole(*viewCmd, "--port", view.port, 0, 65535, "TCP port to listen on; 0 picks a free one")
        ->type_name("N")
        ->default_str(std::to_string(view.port));
    viewCmd
        ->add_option("--bind", view.bind,
                     "numeric IP address to listen on; anything but a loopback address lets "
                     "other machines watch")
        ->type_name("ADDR")
        ->check(numericAddressCheck())
        ->capture_default_str();

    try {
        // The three handlers for help and version must come before the one for ParseError. Their
        // types derive from it, so in another order a plain --help would be reported as a mistake
        // and return kExitUsage. For these, app.exit prints the text asked for and gives 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A mistyped subcommand shows as a missing one: name the word instead.
        const auto extra = app.remaining(true);
        // CLI11 checks for required items before it checks for leftover words, so "navlet steam"
        // throws RequiredError with "steam" among the leftovers. With no leftover word there is
        // nothing to name, and the general message at the end is used.
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && !extra.empty()) {
            std::fprintf(stderr, "navlet: unknown subcommand '%s' (see %s --help)\n",
                         extra.front().c_str(), commandName(chosen(app)).c_str());
        } else if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
            reportExtras(app);
        } else {
            std::fprintf(stderr, "navlet: %s (see %s --help)\n", e.what(),
                         commandName(chosen(app)).c_str());
        }
        // CLI11 has exit codes of its own, from 100 up. Returning this one instead keeps to the
        // codes listed in the program's help.
        return kExitUsage;
    }

    // The built-in chip shows its events when shaken, and calibrates when
    // it is put through its paces.
    if (*eventsCmd && eventsCmd->get_option("--sim-scenario")->count() == 0)
        bus.simScenario = "shaking";
    // A subcommand converts to true when it was given on the command line. A count of zero means
    // the user set no scenario, so an explicit one wins. get_option throws when the name is
    // unknown, and this is outside the try block, so addBusOptions has to go on registering
    // --sim-scenario.
    if (*calibrateCmd && calibrateCmd->get_option("--sim-scenario")->count() == 0)
        bus.simScenario = "calibration-dance";
    if (*streamCmd) {
        // The option's check has already limited the text to these three words. If it was not
        // given, none matches and stream.format keeps its initial state.
        if (streamFormat == "table")
            stream.format = Format::Table;
        if (streamFormat == "csv")
            stream.format = Format::Csv;
        if (streamFormat == "jsonl")
            stream.format = Format::Jsonl;
    }
    // The lambda refers to main's option variables, so it must not be kept or run after this call
    // returns. The value of the one branch taken is the command's exit code.
    return runSupervised([&](Session& session) {
        // The text of --format becomes an enum only here. This command gets no session, unlike the
        // others.
        if (*info)
            return runInfo(bus, infoFormat == "json" ? InfoFormat::Json : InfoFormat::Text,
                           infoSelfTest);
        if (*streamCmd)
            return runStream(bus, stream, session);
        if (*eventsCmd)
            return runEvents(bus, events, session);
        if (*recordCmd)
            return runRecord(bus, record, session);
        if (*calibrateCmd)
            return runCalibrate(bus, calibrate, session);
        // Tests load and save themselves, because their parent offsets counts as given in both
        // cases and would not tell them apart.
        if (*load)
            return runOffsets(bus, OffsetsAction::Load, offsetsFile, session);
        if (*save)
            return runOffsets(bus, OffsetsAction::Save, offsetsFile, session);
        if (*simCmd)
            return runSim(sim, session);
        if (*viewCmd)
            return runView(bus, view, session);
        // The parse accepts no command line without a subcommand, so this is reached only if one
        // is added above without a branch here.
        return kExitUsage;
    });
}

// SPDX-License-Identifier: MIT
// navlet sim: the virtual chip behind a pseudo-terminal, until stopped.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "commands.hpp"
#include "exit_codes.hpp"
#include "fault_option.hpp"
#include "lasting_chip.hpp"
#include "session.hpp"
#include "standard_output.hpp"
#include "transaction_log.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

/// The target of the symbolic link at `path`; empty when it is none.
std::string linkTarget(const std::string& path) {
    // readlink() writes no terminating zero and returns the length, so the buffer is cut to that
    // below. It returns -1 for a missing path or one that is no link, which gives the empty
    // result.
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0)
        return {};
    target.resize(static_cast<std::size_t>(n));
    return target;
}

/// A symbolic link to the terminal that goes away with the simulator, and
/// only while it still leads there.
class Link {
public:
    Link() = default;
    // A copy would remove the same link a second time, or while the first still needs it.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // path_ is set only once create() has succeeded, so a refused path is left alone. The
    // comparison spares a link that has meanwhile been pointed at another terminal.
    ~Link() {
        if (!path_.empty() && linkTarget(path_) == target_)
            ::unlink(path_.c_str());
    }

    /// Points `path` at `target`. Whatever is at `path` stays, except a
    /// stale link of an earlier simulator: a link to a pseudo-terminal that
    /// is gone, or to `target` itself (a killed simulator's terminal that
    /// this one was given again: nobody else holds it). The reason on
    /// failure, empty on success.
    std::string create(const std::string& path, const std::string& target) {
        struct stat st {};
        // lstat() looks at the link itself, so a link whose terminal is gone is found too; stat()
        // would report it as missing. If nothing is there, symlink() below goes ahead.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                return "exists and is not a symbolic link";
            const std::string old = linkTarget(path);
            // rfind() from position 0 is a test for the prefix: /dev/pts/4 passes, /tmp/tty is
            // refused.
            if (old.rfind(kTerminals, 0) != 0)
                return "exists and is a symbolic link to " + old;
            // Here stat() follows the link, so success means that the terminal exists. With an old
            // link to /dev/pts/4 and this simulator on /dev/pts/7, the link is replaced only if
            // /dev/pts/4 is gone.
            if (old != target && ::stat(path.c_str(), &st) == 0)
                return "exists and leads to " + old +
                       ", which is in use: stop the program that holds it (a navlet sim still "
                       "running?) or give --uart-link another path";
            // symlink() does not replace an existing path but fails with EEXIST, so the stale link
            // has to go first.
            if (::unlink(path.c_str()) != 0)
                return std::strerror(errno);
        }
        if (::symlink(target.c_str(), path.c_str()) != 0)
            return std::strerror(errno);
        // Remembered only now that the link exists; from here on the destructor removes it.
        path_ = path;
        target_ = target;
        return {};
    }

private:
    static constexpr std::string_view kTerminals = "/dev/pts/";
    std::string path_;
    std::string target_;
};

}  // namespace

int runSim(const SimOptions& options, Session& session) {
    session.setInterruptedExit(kExitOk, "");
    // The parsed fault together with the text it came from, so that the verbose message still
    // shows the right text after sorting.
    struct Scheduled {
        FaultEvent event;
        std::string text;
    };
    std::vector<Scheduled> events;
    // The faults are all parsed before anything is set up, so a mistyped one ends the program
    // without a terminal or a log file.
    for (const auto& text : options.faults) {
        auto parsed = parseFault(text);
        if (auto* why = std::get_if<std::string>(&parsed)) {
            complain("--fault " + *why);
            return kExitUsage;
        }
        events.push_back({std::get<FaultEvent>(parsed), text});
    }
    // The loop below walks the events in order of time. The stable sort keeps faults for the same
    // moment in the order given: 5 s, 2 s, 5 s becomes 2 s, then the first 5 s, then the second.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.event.at < b.event.at; });

    const auto motion = parseScenario(options.scenario, options.calibrationStepMs)
                            .value_or(navletsim::MotionParams{});
    // Time zero for both the fault times and the transaction log.
    const auto start = Clock::now();
    auto chip = lastingChip(motion, parseCalibrationModel(options.calibration),
                            std::chrono::milliseconds(options.calibrationStepMs),
                            ChipSeeding{!options.noNoise, options.seed}, !options.log.empty());
    // Loaded before the responder exists, so a bad recording ends the program before a terminal is
    // offered.
    if (!options.replay.empty()) {
        if (const std::string why = replayInto(*chip, options.replay, options.loop); !why.empty()) {
            complain(why);
            return kExitBadFile;
        }
    }
    TransactionLog transactions;
    if (!options.log.empty()) {
        if (const std::string why = transactions.open(options.log, start); !why.empty()) {
            complain("cannot write the log " + options.log + ": " + why);
            return kExitFailed;
        }
    }
    auto line = lastingLine(options.baud, !options.log.empty());
    line.charTimeout = std::chrono::milliseconds(options.charTimeoutMs);
    navletsim::UartResponder responder(chip, line);

    // Declared after the responder, and so destroyed before it: the link is removed before the
    // responder behind it goes.
    Link link;
    // The link is made before its path is printed, so a script can open the path as soon as it
    // reads the line.
    if (!options.link.empty()) {
        if (const std::string why = link.create(options.link, responder.slavePath());
            !why.empty()) {
            complain("cannot create the link " + options.link + ": " + why);
            return kExitFailed;
        }
    }
    // The path alone on standard output, for scripts; the rest on standard error.
    if (const auto e =
            writeStdout((options.link.empty() ? responder.slavePath() : options.link) + "\n")) {
        return outputExit(e);
    }
    std::fprintf(stderr, "navlet: virtual BNO055 on %s%s%s (%s, scenario %s); stop with Ctrl-C\n",
                 responder.slavePath().c_str(), options.link.empty() ? "" : ", linked from ",
                 options.link.c_str(),
                 options.baud ? (std::to_string(options.baud) + " baud").c_str() : "unpaced",
                 options.scenario.c_str());
    if (!options.replay.empty())
        std::fprintf(stderr, "navlet: replaying %s%s\n", options.replay.c_str(),
                     options.loop ? " again and again" : "");

    // Index of the first event not yet armed. It only grows, so each fault is armed once.
    std::size_t next = 0;
    std::size_t lastFrames = 0;
    auto lastReport = start;
    bool replayEndTold = false;
    // The wait is also the clock of the loop: about every 10 ms it does its round, so a fault may
    // be armed that much after its time.
    while (!session.waitForStop(std::chrono::milliseconds(10))) {
        const auto now = Clock::now();
        // A loop and not a single test, because several events can fall due in one round, such as
        // two faults set for the same moment.
        for (; next < events.size() && start + events[next].event.at <= now; ++next) {
            armFault(*chip, events[next].event);
            if (options.verbose)
                std::fprintf(stderr, "navlet: fault %s armed\n", events[next].text.c_str());
        }
        // At most one line a second, and none while the count stands still, so an idle simulator
        // stays quiet. lastReport moves on in either case.
        if (options.verbose && now - lastReport >= std::chrono::seconds(1)) {
            lastReport = now;
            if (const auto frames = responder.frames(); frames != lastFrames) {
                std::fprintf(stderr, "navlet: %zu frames served\n", frames);
                lastFrames = frames;
            }
        }
        transactions.drain(*chip, &responder);
        // The flag keeps the message to one time, as the condition is tested again in every round.
        if (!replayEndTold && chip->replayEnded()) {
            replayEndTold = true;
            std::fprintf(stderr, "navlet: the recording ended; scenario %s from now on\n",
                         options.scenario.c_str());
        }
    }
    // Takes in the transactions since the last round, which would otherwise be absent from the
    // log.
    transactions.drain(*chip, &responder);
    std::fprintf(stderr, "navlet: stopped after %zu frames\n", responder.frames());
    return kExitOk;
}

}  // namespace navlet::cli

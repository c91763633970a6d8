// SPDX-License-Identifier: MIT
// How a subcommand runs: on a thread of its own, while the main thread waits
// for a stop signal or the result. A library call can wait for seconds on a
// chip that stopped answering (retries, a reconnection); the program still
// ends promptly, because the main thread never makes such a call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace navlet::cli {

/// Shared by the main thread and the command's thread.
class Session {
public:
    /// True once SIGINT, SIGTERM or SIGHUP arrived.
    bool stopRequested() const;
    /// Waits up to `timeout`; true when a stop was requested.
    bool waitForStop(std::chrono::milliseconds timeout) const;

    /// What the program does if it is stopped and the command does not
    /// return within a moment (it waits in a library call): exit with
    /// `code`, after `message` as a `navlet: ` line on standard error (none
    /// when empty). The default: 130, "interrupted".
    void setInterruptedExit(int code, std::string message);
    /// What the terminal needs at such an exit (e.g. the cursor shown again).
    void setTerminalReset(std::string text);

    /// The command's result is known and reported; what follows is tear-down
    /// (readers stopped, the bus closed), which the program does not wait for
    /// longer than a moment. Returns `code`.
    int finished(int code);

    /// While alive, the program waits for the command when stopped once:
    /// for a step that must not be cut short, such as replacing a file. A
    /// second stop signal still ends the program at once.
    class Critical {
    public:
        explicit Critical(Session& session);
        ~Critical();
        Critical(const Critical&) = delete;
        Critical& operator=(const Critical&) = delete;

    private:
        Session& session_;
    };

private:
    friend int runSupervised(const std::function<int(Session&)>& command);

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool stop_ = false;
    bool done_ = false;
    int critical_ = 0;
    int result_ = 0;
    std::optional<int> finished_;
    int interruptedCode_ = 130;
    std::string interruptedMessage_ = "interrupted";
    std::string terminalReset_;
};

/// Runs `command` on its own thread and returns its exit code. SIGINT,
/// SIGTERM and SIGHUP ask it to stop; SIGPIPE is ignored, so that a closed
/// output shows as a write error. When the command cannot return within a
/// moment of a stop (or of `finished`), the process exits at once: the
/// descriptors close with it, and a chip left halfway through a transaction
/// is reset by the next begin().
int runSupervised(const std::function<int(Session&)>& command);

}  // namespace navlet::cli

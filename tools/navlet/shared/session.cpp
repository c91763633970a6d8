// SPDX-License-Identifier: MIT
#include "session.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <thread>

#include "bus.hpp"
#include "exit_codes.hpp"

namespace navlet::cli {

namespace {

using Clock = std::chrono::steady_clock;

/// How long a stopped command may take to return before the process leaves
/// without it.
constexpr auto kGrace = std::chrono::milliseconds(300);

/// The stop signals, blocked in the calling thread and in every thread
/// started after it, so that only sigtimedwait() on the main thread takes
/// them; SIGPIPE ignored. Both undone on destruction.
class StopSignalMask {
public:
    StopSignalMask() {
        sigemptyset(&set_);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &oldPipe_);
    }
    ~StopSignalMask() {
        sigaction(SIGPIPE, &oldPipe_, nullptr);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    StopSignalMask(const StopSignalMask&) = delete;
    StopSignalMask& operator=(const StopSignalMask&) = delete;

    /// The next stop signal within `timeout`, or 0.
    int wait(std::chrono::milliseconds timeout) const {
        const timespec ts{static_cast<time_t>(timeout.count() / 1000),
                          static_cast<long>(timeout.count() % 1000) * 1000000L};
        const int sig = sigtimedwait(&set_, nullptr, &ts);
        return sig > 0 ? sig : 0;
    }

private:
    sigset_t set_;
    sigset_t old_;
    struct sigaction oldPipe_;
};

void writeRaw(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool Session::stopRequested() const {
    std::lock_guard lock(m_);
    return stop_;
}

bool Session::waitForStop(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [this] { return stop_; });
}

void Session::setInterruptedExit(int code, std::string message) {
    std::lock_guard lock(m_);
    interruptedCode_ = code;
    interruptedMessage_ = std::move(message);
}

void Session::setTerminalReset(std::string text) {
    std::lock_guard lock(m_);
    terminalReset_ = std::move(text);
}

int Session::finished(int code) {
    {
        std::lock_guard lock(m_);
        finished_ = code;
    }
    cv_.notify_all();
    return code;
}

Session::Critical::Critical(Session& session) : session_(session) {
    std::lock_guard lock(session_.m_);
    ++session_.critical_;
}

Session::Critical::~Critical() {
    {
        std::lock_guard lock(session_.m_);
        --session_.critical_;
    }
    session_.cv_.notify_all();
}

int runSupervised(const std::function<int(Session&)>& command) {
    const StopSignalMask signals;
    Session session;
    std::jthread worker([&] {
        int rc = kExitFailed;
        try {
            rc = command(session);
        } catch (const std::exception& e) {
            complain(e.what());
        }
        {
            std::lock_guard lock(session.m_);
            session.result_ = rc;
            session.done_ = true;
        }
        session.cv_.notify_all();
    });

    std::optional<Clock::time_point> leaveBy;
    // A second stop signal: the user insists, even while a step that must
    // not be cut short waits (on a blocked write, say).
    bool forced = false;
    for (;;) {
        {
            std::unique_lock lock(session.m_);
            if (session.done_)
                break;
            if (!leaveBy && session.finished_)
                leaveBy = Clock::now() + kGrace;
            if (leaveBy && Clock::now() >= *leaveBy && (session.critical_ == 0 || forced)) {
                // The command waits in a library call. Its thread and the
                // device go with the process; what the user must see is
                // written without the standard streams, which that thread
                // may hold.
                const int code = session.finished_.value_or(session.interruptedCode_);
                if (!session.finished_ && !session.interruptedMessage_.empty()) {
                    writeRaw(STDERR_FILENO, "navlet: " + session.interruptedMessage_ + "\n");
                }
                writeRaw(STDOUT_FILENO, session.terminalReset_);
                std::_Exit(code);
            }
        }
        if (const int sig = signals.wait(std::chrono::milliseconds(20)); sig != 0) {
            std::lock_guard lock(session.m_);
            // A second signal leaves at once.
            forced = session.stop_;
            leaveBy = forced ? Clock::now() : Clock::now() + kGrace;
            session.stop_ = true;
            session.cv_.notify_all();
        }
    }
    worker.join();
    std::lock_guard lock(session.m_);
    return session.result_;
}

}  // namespace navlet::cli

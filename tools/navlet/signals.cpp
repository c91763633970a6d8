#include "signals.hpp"

#include <atomic>
#include <csignal>

namespace navlet::cli {

namespace {

// A signal handler can reach nothing but a static flag.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction oldInt;
struct sigaction oldTerm;

extern "C" void onStopSignal(int) { stopFlag.store(true); }

} // namespace

StopSignals::StopSignals() {
    stopFlag.store(false);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The loops poll the flag with short waits; the library's own calls are
    // left to run on.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
}

bool StopSignals::requested() const noexcept { return stopFlag.load(); }

} // namespace navlet::cli

// SPDX-License-Identifier: MIT
// The pause helper keeps sleeping for the remaining time when a signal
// interrupts it.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <thread>

#include <pthread.h>

#include <gtest/gtest.h>

#include "bus/pause.hpp"

namespace {

std::atomic<int> g_signals{0};  // a signal handler can only reach a global

void onSignal(int) {
    g_signals.fetch_add(1);
}

TEST(Pause, ResumesAfterASignalForTheFullDuration) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep really is interrupted
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        for (int i = 0; i < 3 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(sleeper, SIGUSR1);
        }
    });

    const auto start = std::chrono::steady_clock::now();
    navletlib::pause(std::chrono::milliseconds(150));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(g_signals.load(), 1) << "the signal never reached the sleeping thread";
    EXPECT_GE(elapsed, std::chrono::milliseconds(150));
}

TEST(Pause, LongerThanA32BitTimeHoldsStillSleeps) {
    // 2^31 s does not fit a 32-bit time_t: wrapped, it is a negative time,
    // and the sleep would fail and return at once. The sleeper is left
    // asleep; the process ends it.
    auto woke = std::make_shared<std::atomic<bool>>(false);
    std::thread([woke] {
        navletlib::pause(std::chrono::seconds(std::int64_t{1} << 31));
        woke->store(true);
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(woke->load());
}

TEST(Pause, NonPositiveDurationsReturn) {
    navletlib::pause(std::chrono::nanoseconds(0));
    navletlib::pause(std::chrono::nanoseconds(-5));
    SUCCEED();
}

}  // namespace

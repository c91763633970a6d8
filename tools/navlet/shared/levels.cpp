// SPDX-License-Identifier: MIT
#include "levels.hpp"

namespace navlet::cli {

// Polls the chip on a background thread and keeps the newest results under one mutex, so the
// accessors copy stored values and never wait for the bus. A round reads the levels, diagnostics
// and link health, stores them, then sleeps until the period is over or a stop is requested.
LevelWatch::LevelWatch(navletlib::BNO055& device, std::chrono::milliseconds period)
    : thread_([this, &device, period](std::stop_token stop) { run(stop, device, period); }) {}

void LevelWatch::run(std::stop_token stop, navletlib::BNO055& device,
                     std::chrono::milliseconds period) {
    std::unique_lock lock(m_);
    while (!stop.stop_requested()) {
        // The bus is read without the lock; holding it would make the accessors wait through a
        // slow read.
        lock.unlock();
        std::optional<navletlib::CalibrationStatus> levels;
        try {
            levels = device.getCalibrationStatus();
        } catch (const navletlib::IMUError&) {
            // Keep the last levels; the failure shows in the diagnostics.
        }
        const auto diagnostics = device.getDiagnostics();
        const auto health = device.getLinkHealth();
        lock.lock();
        // Stored even when the levels could not be read, so the failure counters keep moving while
        // the old levels stay.
        diagnostics_ = diagnostics;
        linkHealth_ = health;
        if (levels) {
            latest_ = levels;
            lastAnswer_ = Clock::now();
            answered_.notify_all();
        }
        // The predicate is never true, so only the timeout or a stop request ends the wait.
        wake_.wait_for(lock, stop, period, [] { return false; });
    }
}

std::optional<navletlib::CalibrationStatus> LevelWatch::latest() const {
    std::lock_guard lock(m_);
    return latest_;
}

std::optional<navletlib::CalibrationStatus> LevelWatch::first(
    std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_);
    answered_.wait_for(lock, limit, [this] { return latest_.has_value(); });
    return latest_;
}

navletlib::Diagnostics LevelWatch::diagnostics() const {
    std::lock_guard lock(m_);
    return diagnostics_;
}

navletlib::LinkHealth LevelWatch::linkHealth() const {
    std::lock_guard lock(m_);
    return linkHealth_;
}

LevelWatch::Clock::duration LevelWatch::silentFor() const {
    std::lock_guard lock(m_);
    return Clock::now() - lastAnswer_;
}

}  // namespace navlet::cli

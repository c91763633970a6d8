// SPDX-License-Identifier: MIT
// Replaying a recording: its schedule, and the chip's calls that start and
// watch a replay.
#include "replay.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "chip_state.hpp"

namespace navletsim {

namespace {
constexpr std::uint8_t kConfigMode = 0;
}  // namespace

Replay::Replay(std::shared_ptr<const Recording> recording, bool loop)
    : recording_(std::move(recording)), loop_(loop) {
    // Times are taken relative to the first reading, in unsigned
    // arithmetic: replayProblem() bounds the span, so no sum below wraps.
    if (const std::string why = replayProblem(*recording_); !why.empty())
        throw std::invalid_argument("a recording that cannot be replayed: " + why);
    const auto& f = recording_->frames;
    first_ = f.front().timeNs;
    // The last reading lasts as long as the readings' mean spacing (10 ms
    // for a single one).
    const std::uint64_t span = sinceFirst(f.back().timeNs);
    const std::uint64_t period = f.size() > 1 ? span / (f.size() - 1) : 10'000'000;
    length_ = static_cast<std::int64_t>(span + std::max<std::uint64_t>(period, 1));
}

std::uint64_t Replay::sinceFirst(std::int64_t t) const noexcept {
    return static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(first_);
}

std::optional<std::uint64_t> Replay::position(Clock::time_point now, std::uint8_t oprMode) {
    const auto recorded = recording_->oprMode;
    if (oprMode == kConfigMode || (recorded && *recorded != oprMode))
        return std::nullopt;
    if (!start_)
        start_ = now;
    // A look from a clock reading older than the start is at the start.
    std::int64_t elapsed = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - *start_).count(), 0);
    if (elapsed >= length_) {
        if (!loop_)
            return std::nullopt;
        elapsed %= length_;
    }
    return static_cast<std::uint64_t>(elapsed);
}

std::optional<Replay::Window> Replay::window(Clock::time_point now, std::uint8_t oprMode) {
    const auto at = position(now, oprMode);
    if (!at)
        return std::nullopt;
    const auto& f = recording_->frames;
    // Every reading is at or after the first: the first is at 0, never after `at`.
    const auto it = std::upper_bound(
        f.begin(), f.end(), *at,
        [this](std::uint64_t t, const Recording::Frame& x) { return t < sinceFirst(x.timeNs); });
    return it == f.begin() ? f.front().window : std::prev(it)->window;
}

std::optional<std::uint8_t> Replay::calibStat(Clock::time_point now, std::uint8_t oprMode) {
    const auto at = position(now, oprMode);
    const auto& l = recording_->levels;
    if (!at || l.empty())
        return std::nullopt;
    // Levels before the first reading are at or before any position.
    const auto it = std::upper_bound(l.begin(), l.end(), *at,
                                     [this](std::uint64_t t, const Recording::Levels& x) {
                                         return x.timeNs >= first_ && t < sinceFirst(x.timeNs);
                                     });
    // Levels read just after the first reading count from the start.
    return it == l.begin() ? l.front().calibStat : std::prev(it)->calibStat;
}

bool Replay::ended(Clock::time_point now) const {
    return !loop_ && start_ &&
           std::chrono::duration_cast<std::chrono::nanoseconds>(now - *start_).count() >= length_;
}

std::shared_ptr<VirtualChip> VirtualChip::fromRecording(const std::string& path, bool loop,
                                                        ChipTiming timing) {
    auto recording = std::make_shared<const Recording>(loadRecording(path));
    auto chip = std::make_shared<VirtualChip>(timing);
    chip->setReplay(std::move(recording), loop);
    return chip;
}

void VirtualChip::setReplay(std::shared_ptr<const Recording> recording, bool loop) {
    auto replay = recording ? std::make_unique<Replay>(std::move(recording), loop) : nullptr;
    std::lock_guard lock(m_);
    s_->replay = std::move(replay);
}

bool VirtualChip::replayEnded() const {
    std::lock_guard lock(m_);
    return s_->replay && s_->replay->ended(Clock::now());
}

}  // namespace navletsim

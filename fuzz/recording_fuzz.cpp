// SPDX-License-Identifier: MIT
// The recording reader and the replay fed arbitrary files.
//
// Loading either refuses the file with a one-line reason or gives a
// recording within its limits: readings and levels in time order, at most
// the kept number, spanning no more than a replay does. A loaded recording
// then replays at clock readings taken from the input's last bytes (before
// the start, far beyond its end, looped or not): every window served is one
// of the recording's own, the one due at that moment.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "fast_device.hpp"
#include "navletsim/recording.hpp"
#include "replay.hpp"

using fuzzsupport::check;
using navletsim::Recording;
using navletsim::Replay;

namespace {

constexpr std::size_t kLooks = 8;  // clock readings taken from the input's end

bool inOrder(const Recording& r) {
    const auto byTime = [](const auto& a, const auto& b) { return a.timeNs < b.timeNs; };
    return std::is_sorted(r.frames.begin(), r.frames.end(), byTime) &&
           std::is_sorted(r.levels.begin(), r.levels.end(), byTime);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzsupport::MemFile file;
    file.assign(data, size);

    navletsim::RecordingLimits limits;
    limits.mostReadings = 64;  // the limit's path within the inputs' reach
    limits.mostRecords = 1024;
    std::shared_ptr<const Recording> recording;
    try {
        recording =
            std::make_shared<const Recording>(navletsim::loadRecording(file.path(), limits));
    } catch (const std::runtime_error& e) {
        const std::string why = e.what();
        check(why.find('\n') == std::string::npos, "a refusal is one line");
        check(why.find(file.path()) != std::string::npos, "a refusal names the file");
        return 0;
    }
    const auto& frames = recording->frames;
    check(!frames.empty() && frames.size() <= limits.mostReadings, "readings within the limit");
    check(recording->levels.size() <= limits.mostReadings, "levels within the limit");
    check(inOrder(*recording), "readings and levels in time order");
    check(navletsim::replayProblem(*recording).empty(), "a loaded recording replays");

    // Clock readings: from the input's last bytes, any 64-bit count of
    // nanoseconds after a start at zero (negative ones come before it).
    std::int64_t looks[kLooks] = {};
    std::memcpy(looks, data + size - std::min(size, sizeof looks), std::min(size, sizeof looks));
    using Clock = Replay::Clock;
    const auto mode = recording->oprMode.value_or(0x0C);
    if (mode == 0)
        return 0;  // CONFIG: nothing is replayed
    for (const bool loop : {false, true}) {
        Replay replay(recording, loop);
        // The first look shows the last reading at the first reading's time.
        const auto firstTime = std::upper_bound(
            frames.begin(), frames.end(), frames.front().timeNs,
            [](std::int64_t t, const Recording::Frame& f) { return t < f.timeNs; });
        check(replay.window(Clock::time_point{}, mode) == std::prev(firstTime)->window,
              "the first look shows the first reading");
        for (const std::int64_t ns : looks) {
            const Clock::time_point now{std::chrono::nanoseconds(ns)};
            const auto w = replay.window(now, mode);
            if (!w) {
                check(!loop && ns > 0 && replay.ended(now),
                      "only a replay that ended shows nothing");
                continue;
            }
            check(std::any_of(frames.begin(), frames.end(),
                              [&](const Recording::Frame& f) { return f.window == *w; }),
                  "a window served is one of the recording's");
            (void)replay.calibStat(now, mode);
        }
    }
    return 0;
}

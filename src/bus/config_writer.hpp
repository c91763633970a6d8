// SPDX-License-Identifier: MIT
// The one writer of the recorded configuration, used by begin and by
// reconnection alike: each step is written once here, and each of the two
// runs the steps in its own order.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/impl.hpp"

namespace navletlib {

/// The recorded configuration, taken from the record in one go.
/// (The clock source is written by Impl::trigger from the record itself.)
struct RecordedConfig {
    std::uint8_t unitSel = 0;
    AxisMapConfig remap = AxisMapConfig::P1;
    AxisMapSign sign = AxisMapSign::P1;
    std::optional<BNO055::OffsetBlock> offsets;
    Page1Writes page1;  // for the mode the chip will run in

    /// The record's values now, with the page-1 writes for `mode`.
    static RecordedConfig of(const BNO055::Impl& impl, OpMode mode) REQUIRES(impl.busMutex);
};

/// The steps of writing the recorded configuration into a chip, and the two
/// orders they are written in.
enum class RestoreStep : std::uint8_t {
    Power,       // PWR_MODE normal
    Page0,       // PAGE_ID 0, without a wait
    Clock,       // SYS_TRIGGER with the recorded clock source
    Units,       // UNIT_SEL
    ConfigMode,  // OPR_MODE Config
    Placement,   // AXIS_MAP_CONFIG, AXIS_MAP_SIGN
    Page1,       // one page-1 pass: settings, motion settings, routing
    Offsets,     // the offset block, when one is recorded
    Mode,        // OPR_MODE with the recorded mode
};

/// begin: the chip is in Config since its reset, and begin enters the mode
/// itself afterwards.
inline constexpr std::array kBeginSteps{
    RestoreStep::Power,     RestoreStep::Page0,   RestoreStep::Units, RestoreStep::Clock,
    RestoreStep::Placement, RestoreStep::Offsets, RestoreStep::Page1,
};
/// Reconnection: the freshly reset chip is taken to Config, written, and put
/// back into the recorded mode.
inline constexpr std::array kReconnectSteps{
    RestoreStep::Power, RestoreStep::Page0,      RestoreStep::Clock,
    RestoreStep::Units, RestoreStep::ConfigMode, RestoreStep::Placement,
    RestoreStep::Page1, RestoreStep::Offsets,    RestoreStep::Mode,
};

/// Writes the steps of a recorded configuration into the chip, each write
/// followed by its wait. Over the retrying primitives (begin) a failing write
/// is left to their messages and the steps go on; over single attempts with
/// busMutex held (reconnection) the first failing write ends the sequence.
class ConfigWriter {
public:
    enum class Access : std::uint8_t { Retrying, Raw };

    ConfigWriter(BNO055::Impl& impl, Access access, const RecordedConfig& config) noexcept
        : impl_(impl), access_(access), config_(config) {}

    /// The steps in `order`, `mode` being the mode the chip will run in;
    /// `before(step)` runs before each. Raw access stops at the first
    /// failing step (false); retrying access writes every step (true).
    template <std::size_t N, typename Before>
    bool run(const std::array<RestoreStep, N>& order, OpMode mode, Before before) {
        for (const RestoreStep s : order) {
            before(s);
            if (!runStep(s, mode)) {
                return false;
            }
        }
        return true;
    }
    template <std::size_t N>
    bool run(const std::array<RestoreStep, N>& order, OpMode mode) {
        return run(order, mode, [](RestoreStep) {});
    }

    bool normalPower();  // PWR_MODE
    bool page0();        // PAGE_ID 0, without a wait
    bool units();        // UNIT_SEL
    bool clock();        // SYS_TRIGGER with the recorded clock source
    bool placement();    // AXIS_MAP_CONFIG, AXIS_MAP_SIGN
    bool offsets();      // the offset block, when one is recorded
    /// One page-1 pass: page 1, every recorded page-1 write, page 0 again.
    /// Nothing when there is nothing to write.
    bool page1();
    /// OPR_MODE with `mode` (reconnection only; begin switches modes itself).
    bool mode(OpMode mode, std::chrono::milliseconds wait);

private:
    bool runStep(RestoreStep s, OpMode mode);

    /// One write over the writer's access (`raw` or `retrying`), then `wait`.
    template <typename Raw, typename Retrying>
    bool step(Raw raw, Retrying retrying, std::chrono::milliseconds wait);
    bool put(std::uint8_t r, std::uint8_t value, std::chrono::milliseconds wait);
    bool page(std::uint8_t page,
              std::chrono::milliseconds wait);  // PAGE_ID, through the guard's writer

    BNO055::Impl& impl_;
    Access access_;
    const RecordedConfig& config_;
};

}  // namespace navletlib

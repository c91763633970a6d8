// The one writer of the recorded configuration, used by begin and by
// reconnection alike: each step is written once here, and each of the two
// runs the steps in its own order.
#pragma once

#include <chrono>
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

/// Writes the steps of a recorded configuration into the chip, each write
/// followed by its wait. Over the retrying primitives (begin) a failing write
/// is left to their messages and the steps go on; over single attempts with
/// busMutex held (reconnection) the first failing write ends the sequence.
class ConfigWriter {
public:
    enum class Access : std::uint8_t { Retrying, Raw };

    ConfigWriter(BNO055::Impl& impl, Access access, const RecordedConfig& config) noexcept
        : impl_(impl), access_(access), config_(config) {}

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
    /// One write over the writer's access (`raw` or `retrying`), then `wait`.
    template <typename Raw, typename Retrying>
    bool step(Raw raw, Retrying retrying, std::chrono::milliseconds wait);
    bool put(std::uint8_t r, std::uint8_t value, std::chrono::milliseconds wait);

    BNO055::Impl& impl_;
    Access access_;
    const RecordedConfig& config_;
};

}  // namespace navletlib

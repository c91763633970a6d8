// SPDX-License-Identifier: MIT
// The steps of the recorded configuration, over either kind of access.
#include "bus/config_writer.hpp"

#include "bus/page1.hpp"
#include "bus/pause.hpp"

namespace navletlib {

// Takes a snapshot of the recorded configuration and writes it into the chip one step at a time.
// The offsets are included only when marked valid, and the page-1 writes are those for the given
// mode. runStep() maps each RestoreStep to its method, and these methods send their writes through
// step(), which picks the raw or the retrying access. ConfigWriter keeps only a reference to the
// snapshot, so the snapshot must outlive it.
RecordedConfig RecordedConfig::of(const BNO055::Impl& impl, OpMode mode) {
    RecordedConfig c;
    c.unitSel = impl.unitSel;
    c.remap = impl.axisRemap;
    c.sign = impl.axisSign;
    if (impl.offsetsValid) {
        c.offsets = impl.cachedOffsets;
    }
    c.page1 = impl.page1.restore(mode);
    return c;
}

// With Access::Raw the caller (reconnection) holds busMutex for the whole
// sequence; the raw steps say so to the analysis, which cannot see it
// through the access flag.
template <typename Raw, typename Retrying>
bool ConfigWriter::step(Raw raw, Retrying retrying, std::chrono::milliseconds wait) {
    // Just one of the two callables runs. A failed raw write returns before the wait, while the
    // retrying branch leads to true, so the && chains in the callers run to their end.
    if (access_ == Access::Raw) {
        if (!raw()) {
            return false;
        }
    } else {
        retrying();  // a failure is the primitive's to report; the steps go on
    }
    pause(wait);
    return true;
}

bool ConfigWriter::put(std::uint8_t r, std::uint8_t value, std::chrono::milliseconds wait) {
    return step(
        [&] {
            impl_.busMutex.assertHeld();
            return impl_.write8_raw(r, value);
        },
        [&] { impl_.write8(r, value); }, wait);
}

bool ConfigWriter::normalPower() {
    return put(reg::PWR_MODE, reg::POWER_NORMAL, reg::WAIT_POWER_MODE);
}

bool ConfigWriter::page(std::uint8_t page, std::chrono::milliseconds wait) {
    return step(
        [&] {
            impl_.busMutex.assertHeld();
            return selectPageOnce(impl_, page);
        },
        [&] { selectPage(impl_, page); }, wait);
}

bool ConfigWriter::page0() {
    return page(reg::PAGE_0, std::chrono::milliseconds(0));
}

bool ConfigWriter::units() {
    return put(reg::UNIT_SEL, config_.unitSel, reg::WAIT_INIT_WRITE);
}

bool ConfigWriter::clock() {
    // The clock source is the record's, read by the trigger itself.
    return step(
        [&] {
            impl_.busMutex.assertHeld();
            return impl_.triggerRaw(reg::SYS_TRIGGER_NONE);
        },
        [&] { impl_.trigger(reg::SYS_TRIGGER_NONE); }, reg::WAIT_INIT_WRITE);
}

bool ConfigWriter::placement() {
    // Under raw access a failed map write keeps the sign from being written.
    return put(reg::AXIS_MAP_CONFIG, static_cast<std::uint8_t>(config_.remap),
               reg::WAIT_RESTORE_WRITE) &&
           put(reg::AXIS_MAP_SIGN, static_cast<std::uint8_t>(config_.sign),
               reg::WAIT_RESTORE_WRITE);
}

bool ConfigWriter::offsets() {
    // Having no offsets counts as success; false would end a reconnection here.
    if (!config_.offsets) {
        return true;
    }
    const auto& block = *config_.offsets;
    const auto n = static_cast<std::uint8_t>(block.size());
    return step(
        [&] {
            impl_.busMutex.assertHeld();
            return impl_.writeLen_raw(reg::ACC_OFFSET_X_LSB, block.data(), n);
        },
        [&] { impl_.writeLen(reg::ACC_OFFSET_X_LSB, block.data(), n); }, reg::WAIT_RESTORE_WRITE);
}

bool ConfigWriter::page1() {
    // With nothing to write, the page is not switched at all.
    if (config_.page1.empty()) {
        return true;
    }
    bool written = page(reg::PAGE_1, reg::WAIT_PAGE1_WRITE);
    for (const auto& w : config_.page1) {
        // After a failure under raw access the remaining register writes are skipped, because page
        // 1 may not be selected and the same addresses mean other registers on page 0.
        written = written && put(w.reg, w.value, reg::WAIT_PAGE1_WRITE);
    }
    return written && page(reg::PAGE_0, reg::WAIT_INIT_WRITE);
}

bool ConfigWriter::runStep(RestoreStep s, OpMode mode) {
    switch (s) {
        case RestoreStep::Power:
            return normalPower();
        case RestoreStep::Page0:
            return page0();
        case RestoreStep::Clock:
            return clock();
        case RestoreStep::Units:
            return units();
        case RestoreStep::ConfigMode:
            // The parameter hides the method of the same name, hence this->.
            return this->mode(OpMode::Config, reg::WAIT_RESTORE_CONFIG);
        case RestoreStep::Placement:
            return placement();
        case RestoreStep::Page1:
            return page1();
        case RestoreStep::Offsets:
            return offsets();
        case RestoreStep::Mode:
            return this->mode(mode, reg::WAIT_RESTORE_MODE);
    }
    // Reached only by a value outside the enumeration, and ends the run under either access.
    return false;
}

bool ConfigWriter::mode(OpMode mode, std::chrono::milliseconds wait) {
    return put(reg::OPR_MODE, static_cast<std::uint8_t>(mode), wait);
}

}  // namespace navletlib

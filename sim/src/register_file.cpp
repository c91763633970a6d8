// SPDX-License-Identifier: MIT
// VirtualChip: the two register pages, as the host reads and writes them.
#include <algorithm>

#include "chip_state.hpp"
#include "outputs.hpp"

namespace navletsim {

// Serves the host's register reads and writes on the two pages, and lets other code look at the
// registers without a bus transfer. A read picks a source for each byte, either the page array or
// a computed value, then lets the health code and the overrides replace it. A write passes a chain
// of checks: page select first, then the registers accepted in any mode, then those that need
// CONFIG mode. The State methods here take no lock themselves; peek and page hold m_ while they
// use the state.
std::string hex(std::uint8_t v) {
    static const char* digits = "0123456789ABCDEF";
    // High nibble first: 0x3C gives digits[3] and digits[12], so "0x3C".
    return std::string("0x") + digits[v >> 4] + digits[v & 0xF];
}

void VirtualChip::State::powerOn(Clock::time_point now) {
    p0 = regmap::page0PowerOn();
    p1 = regmap::page1PowerOn();
    page = 0;
    effective = target = Mode::Config;
    switching = false;
    booting = false;
    frozenSample.reset();
    frozenOutputs.reset();
    calibration.powerOn(now);
    calibrationSample.reset();
    hostOffsets = false;
    interruptsOnPowerOn();
    healthOnPowerOn();
}

void VirtualChip::State::readRegs(Clock::time_point now, std::uint8_t reg, std::uint8_t* out,
                                  std::size_t len) {
    // Filled at most once per call, so all output bytes of one burst come from the same window,
    // not from different moments.
    std::optional<Window> w;
    for (std::size_t i = 0; i < len; ++i) {
        // Wider than the 8-bit address, so a burst running past 0xFF reads zeros instead of
        // wrapping round to register 0.
        const std::size_t r = reg + i;
        std::uint8_t v = 0;
        if (r >= regmap::PAGE_SIZE) {
            v = 0;
        } else if (r == chipreg::PAGE_ID) {
            v = page;
        } else if (page == 1) {
            // Tested before the page 0 addresses below, which would otherwise answer for the same
            // numbers on page 1.
            v = p1[r];
        } else if (r == chipreg::CHIP_ID) {
            v = chipId;
        } else if (r >= chipreg::ACC_DATA && r < chipreg::ACC_DATA + chipreg::WINDOW_LEN) {
            if (!w)
                w = frozenOutputs ? *frozenOutputs : window(now);
            v = (*w)[r - chipreg::ACC_DATA];
        } else if (r == chipreg::CALIB_STAT) {
            // A replay answers first, and this look may start its clock. Without a replay, or when
            // it has no value for this mode and time, the chip's own calibration answers.
            const auto replayed = replay
                                      ? replay->calibStat(now, static_cast<std::uint8_t>(effective))
                                      : std::nullopt;
            v = replayed ? *replayed : calibration.status(now, modes::sensorsOf(effective));
        } else if (r >= chipreg::OFFSETS && r < chipreg::OFFSETS + chipreg::OFFSETS_LEN) {
            v = offsetRegister(now, r);
        } else {
            v = p0[r];
        }
        if (r < regmap::PAGE_SIZE)
            v = healthRegister(page, r, v);
        // Applied last, so on page 0 an override wins over every source above, PAGE_ID and the
        // health registers included.
        if (page == 0 && r < regmap::PAGE_SIZE) {
            if (auto it = overrides.find(static_cast<std::uint8_t>(r)); it != overrides.end())
                v = it->second;
        }
        out[i] = v;
    }
    if (w)
        produced.add(*w);
}

// Returns true when the write was taken; each refusal reports a violation and returns false with
// the registers unchanged.
bool VirtualChip::State::writeReg(Clock::time_point now, std::uint8_t r, std::uint8_t v) {
    if (r >= regmap::PAGE_SIZE) {
        violation(now, r, Direction::Write, "write to " + hex(r) + " beyond the register map");
        return false;
    }
    if (r == chipreg::PAGE_ID) {
        // Any value but 1 selects page 0, so writing 2 does too.
        page = v == 1 ? 1 : 0;
        return true;
    }
    if (page == 0) {
        switch (r) {
            case chipreg::OPR_MODE: {
                // The high nibble is dropped before the check: 0x1C is taken as mode 0x0C.
                const std::uint8_t m = v & 0x0F;
                if (m > static_cast<std::uint8_t>(Mode::NDOF)) {
                    violation(now, r, Direction::Write, "OPR_MODE " + hex(v) + " is no mode");
                    return false;
                }
                p0[r] = m;
                startModeSwitch(now, static_cast<Mode>(m));
                return true;
            }
            case chipreg::PWR_MODE:
                p0[r] = v & 0x03;
                setPower(now, p0[r]);
                return true;
            case chipreg::SYS_TRIGGER:
                // The three trigger bits are acted on below but not stored, so they don't stay set
                // in the register.
                p0[r] = v & static_cast<std::uint8_t>(~(chipreg::TRIGGER_RESET |
                                                        chipreg::TRIGGER_SELF_TEST |
                                                        chipreg::TRIGGER_RST_INT));
                if (v & chipreg::TRIGGER_RST_INT)
                    clearInterrupts();
                if (v & chipreg::TRIGGER_SELF_TEST)
                    startSelfTest(now);
                // Comes last, so a byte with several trigger bits clears interrupts and starts the
                // self-test before the reset.
                if (v & chipreg::TRIGGER_RESET)
                    reset(now);
                return true;
            default:
                break;
        }
    } else if (r == chipreg::P1_INT_MSK || r == chipreg::P1_INT_EN) {
        // Returns ahead of the CONFIG check, so these two can change while a fusion mode runs.
        p1[r] = v;
        return true;
    }
    // Tests the effective mode, not the target: a requested switch to CONFIG opens these registers
    // only once it has taken effect.
    if (effective != Mode::Config) {
        violation(now, r, Direction::Write,
                  "write to page " + std::to_string(page) + " register " + hex(r) +
                      " ignored outside CONFIG mode");
        return false;
    }
    // Checked before storing, so a refused map leaves the previous one in p0.
    if (page == 0 && r == chipreg::AXIS_MAP_CONFIG && !outputs::placementOf(v, 0)) {
        violation(now, r, Direction::Write, "AXIS_MAP_CONFIG " + hex(v) + " names an axis twice");
        return false;
    }
    if (regmap::accessOf(page, r) == regmap::Access::Writable) {
        (page == 0 ? p0 : p1)[r] = v;
        if (page == 0 && r >= chipreg::OFFSETS && r < chipreg::OFFSETS + chipreg::OFFSETS_LEN)
            hostOffsets = true;
        return true;
    }
    violation(now, r, Direction::Write,
              "write to read-only page " + std::to_string(page) + " register " + hex(r));
    return false;
}

// Unlike readRegs, takes the page as an argument and leaves out overrides, replay and the computed
// window, status and offsets. PAGE_ID still gives the selected page, not onPage.
std::uint8_t VirtualChip::State::stored(std::uint8_t onPage, std::uint8_t reg) const {
    if (reg >= regmap::PAGE_SIZE)
        return 0;
    if (reg == chipreg::PAGE_ID)
        return page;
    if (onPage == 0 && reg == chipreg::CHIP_ID)
        return chipId;
    return healthRegister(onPage, reg, (onPage == 0 ? p0 : p1)[reg]);
}

std::uint8_t VirtualChip::peek(std::uint8_t page, std::uint8_t reg) const {
    std::lock_guard lock(m_);
    // Settling and reading happen under one lock, so no other holder of m_ can change the state in
    // between.
    s_->settle(Clock::now());
    return s_->stored(page, reg);
}

std::uint8_t VirtualChip::page() const {
    std::lock_guard lock(m_);
    return s_->page;
}

}  // namespace navletsim

#include "navletsim/chip.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "motion_events.hpp"
#include "outputs.hpp"
#include "register_map.hpp"
#include "replay.hpp"
#include "sensor_settings.hpp"

namespace navletsim {

namespace {

using std::chrono::milliseconds;
using Window = std::array<std::uint8_t, chipreg::WINDOW_LEN>;
static_assert(chipreg::WINDOW_LEN == outputs::WINDOW_LEN);

constexpr std::size_t REGS = regmap::PAGE_SIZE;

using SensorUse = outputs::Parts;

SensorUse sensorsOf(Mode m) noexcept {
    switch (m) {
        case Mode::Config:
            return {false, false, false, false};
        case Mode::AccOnly:
            return {true, false, false, false};
        case Mode::MagOnly:
            return {false, true, false, false};
        case Mode::GyroOnly:
            return {false, false, true, false};
        case Mode::AccMag:
            return {true, true, false, false};
        case Mode::AccGyro:
            return {true, false, true, false};
        case Mode::MagGyro:
            return {false, true, true, false};
        case Mode::AMG:
            return {true, true, true, false};
        case Mode::IMUPlus:
            return {true, false, true, true};
        case Mode::Compass:
            return {true, true, false, true};
        case Mode::M4G:
            return {true, true, false, true};
        case Mode::NDOF_FMC_Off:
            return {true, true, true, true};
        case Mode::NDOF:
            return {true, true, true, true};
    }
    return {false, false, false, false};
}

// Output data period of a mode: fusion runs at 100 Hz except in Compass (20 Hz)
// and M4G (50 Hz); the plain sensor modes are sampled at 100 Hz too.
Clock::duration periodOf(Mode m) noexcept {
    if (m == Mode::Compass)
        return milliseconds(50);
    if (m == Mode::M4G)
        return milliseconds(20);
    return milliseconds(10);
}

// The output windows the chip has produced, the newest `capacity` of them:
// a set to look them up, a queue to know which is oldest.
class ProducedStore {
public:
    void add(const Window& w) {
        if (capacity_ == 0 || !windows_.insert(w).second)
            return;
        order_.push_back(w);
        trim();
    }
    void setCapacity(std::size_t capacity) {
        capacity_ = capacity;
        trim();
    }
    std::size_t capacity() const noexcept { return capacity_; }
    const std::set<Window>& windows() const noexcept { return windows_; }
    void clear() noexcept {
        windows_.clear();
        order_.clear();
    }

private:
    void trim() {
        while (order_.size() > capacity_) {
            windows_.erase(order_.front());
            order_.pop_front();
        }
    }
    std::size_t capacity_ = chipreg::STORE_CAPACITY;
    std::set<Window> windows_;
    std::deque<Window> order_;
};

// The magnetometer's data rate in the fusion modes: 20 Hz.
constexpr milliseconds kMagPeriod{50};

constexpr std::uint64_t kDefaultUniqueSeed = 0x6E61766C65743031ULL;

// splitmix64: a well-spread 16 bytes from any seed, also from 0.
std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> uniqueIdFrom(std::uint64_t seed) noexcept {
    std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> id{};
    for (std::size_t half = 0; half < 2; ++half) {
        seed += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (std::size_t i = 0; i < 8; ++i)
            id[half * 8 + i] = static_cast<std::uint8_t>(z >> (8 * i));
    }
    return id;
}

std::string hex(std::uint8_t v) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[v >> 4] + digits[v & 0xF];
}

}  // namespace

struct VirtualChip::State {
    ChipTiming timing;
    MotionParams motion;
    Clock::time_point motionEpoch;
    std::uint8_t chipId = 0xA0;

    std::array<std::uint8_t, REGS> p0{};
    std::array<std::uint8_t, REGS> p1{};
    std::uint8_t page = 0;

    Mode effective = Mode::Config;
    Mode target = Mode::Config;
    bool switching = false;
    Clock::time_point switchEnd{};

    bool booting = false;
    Clock::time_point bootUntil{};
    bool neverBoots = false;
    bool silent = false;
    int resets = 0;

    std::optional<std::int64_t> frozenSample;  // set while suspended

    std::array<int, 4> levels{};  // sys, gyro, accel, mag
    milliseconds rampStep{0};
    Clock::time_point rampStart{};
    bool hostOffsets = false;

    // Identity and health.
    std::uint64_t uniqueSeed = kDefaultUniqueSeed;
    std::uint8_t selfTestFailures = 0;
    std::uint8_t systemError = 0;
    milliseconds selfTestTime{100};
    std::optional<Clock::time_point> selfTestEnd;  // set while a self-test runs

    std::map<std::uint8_t, std::uint8_t> overrides;
    std::optional<std::uint8_t> stampReg;
    ProducedStore produced;
    std::unique_ptr<Replay> replay;  // a recording served in place of the motion

    // Interrupts.
    bool intPin = false;
    std::optional<bool> pinNews;              // a pin change not yet told to the listener
    std::optional<std::int64_t> readySample;  // the sample data-ready was last raised for
    events::Detector detector;                // the motion events
    std::optional<std::int64_t> eventSample;  // the last sample the detector saw

    std::deque<Fault> queue;
    std::vector<std::pair<Clock::time_point, Fault>> windows;

    Ring<LogEntry> log{chipreg::STORE_CAPACITY};
    Ring<Violation> violations{chipreg::STORE_CAPACITY};

    void powerOn(Clock::time_point now) {
        p0.fill(0);
        p1.fill(0);
        p0[0x01] = 0xFB;  // accelerometer id
        p0[0x02] = 0x32;  // magnetometer id
        p0[0x03] = 0x0F;  // gyroscope id
        p0[0x04] = 0x11;  // software revision
        p0[0x05] = 0x03;
        p0[0x06] = 0x15;  // bootloader revision
        p0[0x36] = 0x0F;  // self-test passed
        p0[chipreg::UNIT_SEL] = chipreg::UNIT_SEL_POWER_ON;
        p0[chipreg::AXIS_MAP_CONFIG] = 0x24;
        p0[chipreg::AXIS_MAP_SIGN] = 0x00;
        p1 = regmap::page1PowerOn();
        page = 0;
        effective = target = Mode::Config;
        switching = false;
        booting = false;
        frozenSample.reset();
        levels.fill(0);
        rampStart = now;
        hostOffsets = false;
        readySample.reset();
        eventSample.reset();
        setPin(false);
        healthOnPowerOn();
    }

    // --- Interrupts ------------------------------------------------------------
    void setPin(bool high) {
        if (intPin != high) {
            intPin = high;
            pinNews = high;
        }
    }

    void raise(unsigned bit) {
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        if ((p1[chipreg::P1_INT_EN] & mask) == 0)
            return;
        p0[chipreg::INT_STA] |= mask;
        if (p1[chipreg::P1_INT_MSK] & mask)
            setPin(true);
    }

    void clearInterrupts() {
        p0[chipreg::INT_STA] = 0;
        setPin(false);
    }

    // Raises the data-ready sources once for each new sample (however many
    // samples passed since the last look); the first sample of a mode counts
    // from the one after it started.
    void dataReady(Clock::time_point now) {
        if (booting || switching || effective == Mode::Config || frozenSample) {
            readySample.reset();
            return;
        }
        const auto k = sampleIndex(now);
        if (!readySample || k <= *readySample) {
            readySample = k;
            return;
        }
        readySample = k;
        const SensorUse use = sensorsOf(effective);
        if (use.acc || use.fusion)
            raise(chipreg::INT_ACC_DATA_READY);
        if (use.gyr)
            raise(chipreg::INT_GYR_DATA_READY);
        const auto magEvery = std::max<std::int64_t>(1, kMagPeriod / periodOf(effective));
        if (use.mag && k % magEvery == 0)
            raise(chipreg::INT_MAG_DATA_READY);
    }

    // Feeds the motion event detector every sample since the last look.
    void motionEvents(Clock::time_point now) {
        constexpr std::int64_t kCatchUpSamples = 500;
        if (booting || switching || effective == Mode::Config || frozenSample ||
            (p1[chipreg::P1_INT_EN] & chipreg::INT_MOTION_EVENTS) == 0) {
            detector.reset();
            eventSample.reset();
            return;
        }
        const auto k = sampleIndex(now);
        if (!eventSample || k < *eventSample) {  // a new start, or the motion restarted
            detector.reset();
            eventSample = k - 1;
        }
        const SensorUse use = sensorsOf(effective);
        const auto period = periodOf(effective);
        const double periodMs = std::chrono::duration<double, std::milli>(period).count();
        for (auto j = std::max(*eventSample + 1, k - kCatchUpSamples); j <= k; ++j) {
            const double t = std::chrono::duration<double>(period * j).count();
            const std::uint8_t bits = detector.sample(sensors::clip(motionAt(motion, t), p1),
                                                      periodMs, p1, use.acc, use.gyr);
            for (unsigned bit = 0; bit < 8; ++bit) {
                if (bits & (1u << bit))
                    raise(bit);
            }
        }
        eventSample = k;
    }

    Clock::time_point nextSample(Clock::time_point now) const {
        if (booting || switching || effective == Mode::Config || frozenSample)
            return now + milliseconds(10);
        const auto period = periodOf(effective);
        return motionEpoch + period * (sampleIndex(now) + 1);
    }

    // --- Identity and health ---------------------------------------------------
    std::uint8_t selfTestOutcome() const noexcept {
        return static_cast<std::uint8_t>(chipreg::SELF_TEST_ALL_PASSED & ~selfTestFailures);
    }

    void healthOnPowerOn() {
        p0[chipreg::ST_RESULT] = selfTestOutcome();
        selfTestEnd.reset();
    }

    // SYS_TRIGGER bit 0: the self-test runs in CONFIG only.
    void startSelfTest(Clock::time_point now) {
        if (effective != Mode::Config || switching) {
            violation(now, chipreg::SYS_TRIGGER, Direction::Write,
                      "self-test requested outside CONFIG mode");
            return;
        }
        selfTestEnd = now + selfTestTime;
    }

    void settleSelfTest(Clock::time_point now) {
        if (selfTestEnd && now >= *selfTestEnd) {
            p0[chipreg::ST_RESULT] = selfTestOutcome();
            selfTestEnd.reset();
        }
    }

    std::uint8_t systemStatus() const noexcept {
        if (systemError != 0)
            return 1;  // system error
        if (selfTestEnd)
            return 4;  // executing self-test
        if (effective == Mode::Config)
            return 0;
        return sensorsOf(effective).fusion ? 5 : 6;
    }

    // The value of a register this part computes, or `v` unchanged.
    std::uint8_t healthRegister(std::uint8_t onPage, std::size_t r, std::uint8_t v) const {
        if (onPage == 0 && r == chipreg::SYS_STATUS)
            return systemStatus();
        if (onPage == 0 && r == chipreg::SYS_ERR)
            return systemError;
        if (onPage == 1 && r >= chipreg::P1_UNIQUE_ID &&
            r < chipreg::P1_UNIQUE_ID + chipreg::UNIQUE_ID_LEN)
            return uniqueIdFrom(uniqueSeed)[r - chipreg::P1_UNIQUE_ID];
        return v;
    }

    void settle(Clock::time_point now) {
        if (booting && now >= bootUntil)
            powerOn(bootUntil);
        if (switching && now >= switchEnd) {
            effective = target;
            switching = false;
            const SensorUse use = sensorsOf(effective);
            if (use.fusion)
                sensors::applyFusion({use.acc, use.mag, use.gyr}, p1);
        }
        settleSelfTest(now);
        dataReady(now);
        motionEvents(now);
    }

    void reset(Clock::time_point now) {
        ++resets;
        setPin(false);  // the pin is low while the chip boots
        booting = true;
        bootUntil = neverBoots ? Clock::time_point::max() : now + timing.boot;
    }

    bool answering() const noexcept { return !booting && !silent; }

    std::int64_t sampleIndex(Clock::time_point now) const {
        if (frozenSample)
            return *frozenSample;
        return (now - motionEpoch) / periodOf(effective);
    }

    // What the sensors measure at `now`: one sample of the mode's period,
    // or, outside fusion, each sensor's latest sample at its own rate.
    MotionState measured(Clock::time_point now) const {
        const auto k = sampleIndex(now);
        const double t = std::chrono::duration<double>(periodOf(effective) * k).count();
        MotionState st = motionAt(motion, t);
        if (frozenSample || sensorsOf(effective).fusion)
            return st;
        const double elapsed = std::chrono::duration<double>(now - motionEpoch).count();
        const auto at = [&](double rateHz) {
            return motionAt(motion, sensors::sampleTime(elapsed, rateHz));
        };
        st.accel = at(sensors::accelRateHz(p1[chipreg::P1_ACC_CONFIG])).accel;
        st.gyroDps = at(sensors::gyroRateHz(p1[chipreg::P1_GYR_CONFIG_0])).gyroDps;
        st.mag = at(sensors::magRateHz(p1[chipreg::P1_MAG_CONFIG])).mag;
        return st;
    }

    Window window(Clock::time_point now) const {
        Window w{};
        const auto replayed =
            replay ? replay->window(now, static_cast<std::uint8_t>(effective)) : std::nullopt;
        if (replayed) {
            w = *replayed;
        } else if (effective != Mode::Config) {
            const auto placement =
                outputs::placementOf(p0[chipreg::AXIS_MAP_CONFIG], p0[chipreg::AXIS_MAP_SIGN]);
            const MotionState st = outputs::place(sensors::clip(measured(now), p1),
                                                  placement.value_or(outputs::Placement{}));
            outputs::encode(st, sensorsOf(effective), p0[chipreg::UNIT_SEL], w);
        }
        for (const auto& [reg, value] : overrides) {
            if (reg >= chipreg::ACC_DATA && reg < chipreg::ACC_DATA + chipreg::WINDOW_LEN)
                w[reg - chipreg::ACC_DATA] = value;
        }
        if (stampReg && *stampReg >= chipreg::ACC_DATA &&
            std::size_t{*stampReg} + 1 < chipreg::ACC_DATA + chipreg::WINDOW_LEN &&
            effective != Mode::Config) {
            const auto k = static_cast<std::uint64_t>(sampleIndex(now));
            w[*stampReg - chipreg::ACC_DATA] = static_cast<std::uint8_t>(k & 0xFF);
            w[*stampReg + 1 - chipreg::ACC_DATA] = static_cast<std::uint8_t>((k >> 8) & 0xFF);
        }
        return w;
    }

    int level(std::size_t i, Clock::time_point now) const {
        int l = levels[i];
        if (rampStep.count() > 0) {
            const auto steps = (now - rampStart) / rampStep;
            l = std::max<int>(l, static_cast<int>(std::min<std::int64_t>(steps, 3)));
        }
        return std::clamp(l, 0, 3);
    }

    std::uint8_t calibStat(Clock::time_point now) const {
        if (replay) {
            if (const auto c = replay->calibStat(now, static_cast<std::uint8_t>(effective)))
                return *c;
        }
        return static_cast<std::uint8_t>(level(0, now) << 6 | level(1, now) << 4 |
                                         level(2, now) << 2 | level(3, now));
    }

    void readRegs(Clock::time_point now, std::uint8_t reg, std::uint8_t* out, std::size_t len) {
        std::optional<Window> w;
        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t r = reg + i;
            std::uint8_t v = 0;
            if (r >= REGS) {
                v = 0;
            } else if (r == chipreg::PAGE_ID) {
                v = page;
            } else if (page == 1) {
                v = p1[r];
            } else if (r == chipreg::CHIP_ID) {
                v = chipId;
            } else if (r >= chipreg::ACC_DATA && r < chipreg::ACC_DATA + chipreg::WINDOW_LEN) {
                if (!w)
                    w = window(now);
                v = (*w)[r - chipreg::ACC_DATA];
            } else if (r == chipreg::CALIB_STAT) {
                v = calibStat(now);
            } else {
                if (r >= chipreg::OFFSETS && r < chipreg::OFFSETS + chipreg::OFFSETS_LEN &&
                    !hostOffsets && level(1, now) == 3 && level(2, now) == 3 &&
                    level(3, now) == 3) {
                    const auto plausible = VirtualChip::plausibleOffsets();
                    std::copy(plausible.begin(), plausible.end(), p0.begin() + chipreg::OFFSETS);
                }
                v = p0[r];
            }
            if (r < REGS)
                v = healthRegister(page, r, v);
            if (page == 0 && r < REGS) {
                if (auto it = overrides.find(static_cast<std::uint8_t>(r)); it != overrides.end())
                    v = it->second;
            }
            out[i] = v;
        }
        if (w)
            produced.add(*w);
    }

    void violation(Clock::time_point now, std::uint8_t reg, Direction dir, std::string what) {
        violations.push({now, page, reg, dir, std::move(what)});
    }

    // Applies one register write; false when the chip drops it.
    bool writeReg(Clock::time_point now, std::uint8_t r, std::uint8_t v) {
        if (r >= REGS) {
            violation(now, r, Direction::Write, "write to " + hex(r) + " beyond the register map");
            return false;
        }
        if (r == chipreg::PAGE_ID) {
            page = v == 1 ? 1 : 0;
            return true;
        }
        if (page == 0) {
            switch (r) {
                case chipreg::OPR_MODE: {
                    const std::uint8_t m = v & 0x0F;
                    if (m > static_cast<std::uint8_t>(Mode::NDOF)) {
                        violation(now, r, Direction::Write, "OPR_MODE " + hex(v) + " is no mode");
                        return false;
                    }
                    p0[r] = m;
                    target = static_cast<Mode>(m);
                    switching = true;
                    switchEnd =
                        now + (target == Mode::Config ? timing.toConfig : timing.fromConfig);
                    return true;
                }
                case chipreg::PWR_MODE:
                    p0[r] = v & 0x03;
                    if (p0[r] == chipreg::POWER_SUSPEND) {
                        if (!frozenSample)
                            frozenSample = sampleIndex(now);
                    } else {
                        frozenSample.reset();
                    }
                    return true;
                case chipreg::SYS_TRIGGER:
                    p0[r] = v & static_cast<std::uint8_t>(~(chipreg::TRIGGER_RESET |
                                                            chipreg::TRIGGER_SELF_TEST |
                                                            chipreg::TRIGGER_RST_INT));
                    if (v & chipreg::TRIGGER_RST_INT)
                        clearInterrupts();
                    if (v & chipreg::TRIGGER_SELF_TEST)
                        startSelfTest(now);
                    if (v & chipreg::TRIGGER_RESET)
                        reset(now);
                    return true;
                default:
                    break;
            }
        } else if (r == chipreg::P1_INT_MSK || r == chipreg::P1_INT_EN) {
            p1[r] = v;
            return true;
        }
        if (effective != Mode::Config) {
            violation(now, r, Direction::Write,
                      "write to page " + std::to_string(page) + " register " + hex(r) +
                          " ignored outside CONFIG mode");
            return false;
        }
        if (page == 0 && r == chipreg::AXIS_MAP_CONFIG && !outputs::placementOf(v, 0)) {
            violation(now, r, Direction::Write,
                      "AXIS_MAP_CONFIG " + hex(v) + " names an axis twice");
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

    // A write that reaches an address the chip lacks, or a read-only
    // register, is turned away as a whole.
    Refusal refusalOf(Clock::time_point now, std::uint8_t reg, std::size_t len) {
        Refusal why = Refusal::None;
        for (std::size_t i = 0; i < len && why != Refusal::InvalidAddress; ++i) {
            const auto access = regmap::accessOf(page, reg + i);
            if (access == regmap::Access::Invalid)
                why = Refusal::InvalidAddress;
            if (access == regmap::Access::ReadOnly)
                why = Refusal::ReadOnly;
        }
        if (why != Refusal::None) {
            violation(now, reg, Direction::Write,
                      std::string(why == Refusal::ReadOnly ? "write to read-only page "
                                                           : "write beyond the map of page ") +
                          std::to_string(page) + " at register " + hex(reg));
        }
        return why;
    }

    static bool matches(const Fault& f, Bus bus, Direction dir, std::uint8_t reg) {
        if (f.bus && *f.bus != bus)
            return false;
        if (f.reg && *f.reg != reg)
            return false;
        if (f.match == Match::Reads && dir != Direction::Read)
            return false;
        if (f.match == Match::Writes && dir != Direction::Write)
            return false;
        return true;
    }

    std::optional<Fault> takeFault(Clock::time_point now, Bus bus, Direction dir,
                                   std::uint8_t reg) {
        std::erase_if(windows, [now](const auto& w) { return w.first <= now; });
        for (const auto& [until, f] : windows) {
            if (matches(f, bus, dir, reg))
                return f;
        }
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!matches(*it, bus, dir, reg))
                continue;
            Fault f = *it;
            if (--it->count <= 0)
                queue.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Common start of a transaction: settles time, logs a refusal, takes a fault.
    // Returns false when the transaction ends here.
    bool begin(Clock::time_point now, LogEntry& e, Reply& reply) {
        settle(now);
        e.page = page;
        if (!answering()) {
            e.outcome = Outcome::NotAnswering;
            reply.status = Reply::Status::NotAnswering;
            return false;
        }
        if (switching) {
            e.inModeSwitch = true;
            violation(now, e.reg, e.dir,
                      std::string(e.dir == Direction::Read ? "read of " : "write to ") +
                          hex(e.reg) + " during a mode switch");
        }
        reply.fault = takeFault(now, e.bus, e.dir, e.reg);
        if (reply.fault) {
            e.fault = reply.fault->kind;
            if (reply.fault->changesOutcome()) {
                e.outcome = Outcome::Fault;
                reply.status = Reply::Status::Fault;
            }
            if (!reply.fault->applies())
                return false;
        }
        return true;
    }
};

VirtualChip::VirtualChip(ChipTiming timing, MotionParams motion) : s_(std::make_unique<State>()) {
    const auto now = Clock::now();
    s_->timing = timing;
    s_->motion = motion;
    s_->motionEpoch = now;
    s_->powerOn(now);
}

VirtualChip::~VirtualChip() = default;

Reply VirtualChip::read(Bus bus, std::uint8_t reg, std::uint8_t* out, std::size_t len) {
    std::unique_lock lock(m_);
    const auto now = Clock::now();
    LogEntry e{now, bus, 0, reg, Direction::Read, {}, len, Outcome::Ok, std::nullopt, false};
    Reply reply;
    if (s_->begin(now, e, reply)) {
        s_->readRegs(now, reg, out, len);
        e.bytes.assign(out, out + len);
    }
    s_->log.push(std::move(e));
    lock.unlock();
    notifyPin();
    return reply;
}

Reply VirtualChip::write(Bus bus, std::uint8_t reg, const std::uint8_t* data, std::size_t len) {
    std::unique_lock lock(m_);
    const auto now = Clock::now();
    LogEntry e{now,         bus,          0,    reg, Direction::Write, {data, data + len}, len,
               Outcome::Ok, std::nullopt, false};
    Reply reply;
    if (s_->begin(now, e, reply)) {
        reply.refused = s_->refusalOf(now, reg, len);
        bool dropped = reply.refused != Refusal::None;
        for (std::size_t i = 0; reply.refused == Refusal::None && i < len && s_->answering(); ++i)
            dropped |= !s_->writeReg(now, static_cast<std::uint8_t>(reg + i), data[i]);
        if (dropped && e.outcome == Outcome::Ok)
            e.outcome = Outcome::Ignored;
    }
    s_->log.push(std::move(e));
    lock.unlock();
    notifyPin();
    return reply;
}

void VirtualChip::setChipId(std::uint8_t id) {
    std::lock_guard lock(m_);
    s_->chipId = id;
}

void VirtualChip::setBootTime(std::chrono::milliseconds boot) {
    std::lock_guard lock(m_);
    s_->timing.boot = boot;
}

void VirtualChip::setModeSwitchTimes(std::chrono::milliseconds toConfig,
                                     std::chrono::milliseconds fromConfig) {
    std::lock_guard lock(m_);
    s_->timing.toConfig = toConfig;
    s_->timing.fromConfig = fromConfig;
}

void VirtualChip::brownOut() {
    {
        std::lock_guard lock(m_);
        const auto now = Clock::now();
        s_->settle(now);
        s_->reset(now);
    }
    notifyPin();
}

void VirtualChip::restart() {
    {
        std::lock_guard lock(m_);
        const auto now = Clock::now();
        s_->settle(now);
        s_->reset(now);
        if (!s_->neverBoots)
            s_->powerOn(now);
    }
    notifyPin();
}

void VirtualChip::setNeverBoots(bool never) {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    s_->settle(now);
    s_->neverBoots = never;
    if (s_->booting)
        s_->bootUntil = never ? Clock::time_point::max() : now + s_->timing.boot;
}

void VirtualChip::setSilent(bool silent) {
    std::lock_guard lock(m_);
    s_->silent = silent;
}

bool VirtualChip::answering() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->answering();
}

bool VirtualChip::booting() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->booting;
}

void VirtualChip::setMotion(const MotionParams& params) {
    std::lock_guard lock(m_);
    s_->motion = params;
}

MotionParams VirtualChip::motion() const {
    std::lock_guard lock(m_);
    return s_->motion;
}

void VirtualChip::restartMotion() {
    std::lock_guard lock(m_);
    s_->motionEpoch = Clock::now();
}

void VirtualChip::startMotion(const MotionParams& params) {
    std::lock_guard lock(m_);
    s_->motion = params;
    s_->motionEpoch = Clock::now();
}

void VirtualChip::setOutputOverride(std::uint8_t reg, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < bytes.size() && reg + i < REGS; ++i)
        s_->overrides[static_cast<std::uint8_t>(reg + i)] = bytes[i];
}

void VirtualChip::clearOutputOverrides() {
    std::lock_guard lock(m_);
    s_->overrides.clear();
}

bool VirtualChip::wasProduced(std::uint8_t reg, const std::uint8_t* bytes, std::size_t len) const {
    if (reg < chipreg::ACC_DATA || reg + len > chipreg::ACC_DATA + chipreg::WINDOW_LEN)
        return false;
    const std::size_t off = reg - chipreg::ACC_DATA;
    std::lock_guard lock(m_);
    const auto& produced = s_->produced.windows();
    if (off == 0) {
        // Windows sort by their first bytes: look only at those sharing the prefix.
        Window key{};
        std::copy(bytes, bytes + len, key.begin());
        for (auto it = produced.lower_bound(key); it != produced.end(); ++it) {
            if (!std::equal(bytes, bytes + len, it->begin()))
                break;
            return true;
        }
        return false;
    }
    return std::any_of(produced.begin(), produced.end(), [&](const Window& w) {
        return std::equal(bytes, bytes + len, w.begin() + static_cast<std::ptrdiff_t>(off));
    });
}

std::size_t VirtualChip::producedCount() const {
    std::lock_guard lock(m_);
    return s_->produced.windows().size();
}

void VirtualChip::clearProduced() {
    std::lock_guard lock(m_);
    s_->produced.clear();
}

void VirtualChip::setReplay(std::shared_ptr<const Recording> recording, bool loop) {
    if (recording && recording->frames.empty())
        throw std::invalid_argument("a recording without readings cannot be replayed");
    std::lock_guard lock(m_);
    s_->replay = recording ? std::make_unique<Replay>(std::move(recording), loop) : nullptr;
}

bool VirtualChip::replayEnded() const {
    std::lock_guard lock(m_);
    return s_->replay && s_->replay->ended(Clock::now());
}

void VirtualChip::setCalibrationLevels(int sys, int gyro, int accel, int mag) {
    std::lock_guard lock(m_);
    s_->levels = {sys, gyro, accel, mag};
}

void VirtualChip::setCalibrationRamp(std::chrono::milliseconds step) {
    std::lock_guard lock(m_);
    s_->rampStep = step;
    s_->rampStart = Clock::now();
}

std::array<std::uint8_t, chipreg::OFFSETS_LEN> VirtualChip::plausibleOffsets() {
    // acc x,y,z (mg), mag x,y,z (1/16 µT), gyro x,y,z (1/16 dps), acc radius, mag radius
    constexpr std::array<std::int16_t, 11> values{-18, 27, -9, -212, 145, 388,
                                                  -3,  2,  -1, 1000, 742};
    std::array<std::uint8_t, chipreg::OFFSETS_LEN> out{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(values[i]);
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

void VirtualChip::setSelfTestFailures(std::uint8_t mask) {
    std::lock_guard lock(m_);
    s_->selfTestFailures = mask & chipreg::SELF_TEST_ALL_PASSED;
}

void VirtualChip::setSelfTestTime(std::chrono::milliseconds duration) {
    std::lock_guard lock(m_);
    s_->selfTestTime = duration;
}

void VirtualChip::setSystemError(std::uint8_t code) {
    std::lock_guard lock(m_);
    s_->systemError = code;
}

void VirtualChip::setUniqueIdSeed(std::uint64_t seed) {
    std::lock_guard lock(m_);
    s_->uniqueSeed = seed;
}

std::array<std::uint8_t, chipreg::UNIQUE_ID_LEN> VirtualChip::uniqueId() const {
    std::lock_guard lock(m_);
    return uniqueIdFrom(s_->uniqueSeed);
}

void VirtualChip::raiseInterrupt(unsigned bit) {
    if (bit > 7)
        return;
    {
        std::lock_guard lock(m_);
        s_->settle(Clock::now());
        s_->raise(bit);
    }
    notifyPin();
}

bool VirtualChip::intPin() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->intPin;
}

void VirtualChip::setIntPinListener(std::function<void(bool high)> listener) {
    std::lock_guard lock(listenerM_);
    listener_ = std::move(listener);
}

Clock::time_point VirtualChip::tick() {
    Clock::time_point next;
    {
        std::lock_guard lock(m_);
        const auto now = Clock::now();
        s_->settle(now);
        next = s_->nextSample(now);
    }
    notifyPin();
    return next;
}

std::int64_t VirtualChip::sampleCounter() const {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    s_->settle(now);
    return s_->sampleIndex(now);
}

void VirtualChip::setSampleStamp(std::optional<std::uint8_t> reg) {
    std::lock_guard lock(m_);
    s_->stampReg = reg;
}

void VirtualChip::notifyPin() {
    // The listener lock first: changes are told in the order they were made.
    std::lock_guard told(listenerM_);
    std::optional<bool> news;
    {
        std::lock_guard lock(m_);
        news.swap(s_->pinNews);
    }
    if (news && listener_)
        listener_(*news);
}

void VirtualChip::injectFault(const Fault& fault) {
    std::lock_guard lock(m_);
    if (fault.count > 0)
        s_->queue.push_back(fault);
}

void VirtualChip::failFor(std::chrono::milliseconds duration, Fault fault) {
    std::lock_guard lock(m_);
    s_->windows.emplace_back(Clock::now() + duration, std::move(fault));
}

void VirtualChip::clearFaults() {
    std::lock_guard lock(m_);
    s_->queue.clear();
    s_->windows.clear();
}

std::size_t VirtualChip::pendingFaults() const {
    std::lock_guard lock(m_);
    std::size_t n = 0;
    for (const auto& f : s_->queue)
        n += static_cast<std::size_t>(f.count);
    return n;
}

std::uint8_t VirtualChip::peek(std::uint8_t page, std::uint8_t reg) const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    if (reg >= REGS)
        return 0;
    if (reg == chipreg::PAGE_ID)
        return s_->page;
    if (page == 0 && reg == chipreg::CHIP_ID)
        return s_->chipId;
    return s_->healthRegister(page, reg, (page == 0 ? s_->p0 : s_->p1)[reg]);
}

Mode VirtualChip::mode() const {
    std::lock_guard lock(m_);
    s_->settle(Clock::now());
    return s_->effective;
}

std::uint8_t VirtualChip::page() const {
    std::lock_guard lock(m_);
    return s_->page;
}

void VirtualChip::setProducedCapacity(std::size_t windows) {
    std::lock_guard lock(m_);
    s_->produced.setCapacity(windows);
}

std::size_t VirtualChip::producedCapacity() const {
    std::lock_guard lock(m_);
    return s_->produced.capacity();
}

std::vector<LogEntry> VirtualChip::log() const {
    std::lock_guard lock(m_);
    return s_->log.toVector();
}

void VirtualChip::setLogCapacity(std::size_t entries) {
    std::lock_guard lock(m_);
    s_->log.setCapacity(entries);
    s_->violations.setCapacity(entries);
}

std::size_t VirtualChip::logCapacity() const {
    std::lock_guard lock(m_);
    return s_->log.capacity();
}

std::size_t VirtualChip::logDropped() const {
    std::lock_guard lock(m_);
    return s_->log.dropped();
}

std::size_t VirtualChip::logSize() const {
    std::lock_guard lock(m_);
    return s_->log.size();
}

std::vector<WriteRow> VirtualChip::writes() const {
    std::lock_guard lock(m_);
    std::vector<WriteRow> rows;
    for (const auto& e : s_->log) {
        if (e.dir == Direction::Write &&
            (e.outcome == Outcome::Ok || e.outcome == Outcome::Ignored))
            rows.push_back({e.time, e.page, e.reg, e.bytes, e.outcome});
    }
    return rows;
}

std::vector<Violation> VirtualChip::violations() const {
    std::lock_guard lock(m_);
    return s_->violations.toVector();
}

void VirtualChip::clearLog() {
    std::lock_guard lock(m_);
    s_->log.clear();
    s_->violations.clear();
}

std::vector<LogEntry> VirtualChip::takeLog() {
    std::lock_guard lock(m_);
    return s_->log.take();
}

int VirtualChip::resets() const {
    std::lock_guard lock(m_);
    return s_->resets;
}

}  // namespace navletsim

// SPDX-License-Identifier: MIT
// Fault soak: one device on the virtual chip, used at the same time by the
// three background readers and three application threads (getters; the
// placement, clock and offsets; the page-1 settings, motion events, routing,
// health and unique ID), while the chip injects faults from a seeded schedule.
//
//   navlet_soak [--seconds N] [--seed S] [--bus transport|i2c|uart|all] [--quiet] [--trace]
//
// --quiet leaves out the message counts; --trace lists every reconnection with
// the chip transactions inside it.
//
// Light faults (refusals with EE 07 / EE 03 or an errno, silence, truncated,
// wrong-length, short, late, trickled and garbled answers) arrive every few
// tens of milliseconds; heavy episodes (a brown-out behind the library's back,
// a silent chip, a chip with the wrong identity, a bus device that disappears
// and comes back, a window in which every transaction fails) every few
// seconds. At the end the program checks:
//
//   - nothing crashed and no thread stalled (a watchdog ends the run with
//     exit status 3 otherwise);
//   - every reading handed out, by the readers and by the getters, encodes
//     back to bytes the chip really produced (the motion repeats every 10 s,
//     so the set of produced windows stays small);
//   - whenever a reconnection reports success, the chip's configuration is
//     what the application had asked for (taking a change in progress as
//     either its old or its new value), and after the run, with one final
//     reconnection, the chip's registers equal the library's mirror;
//   - the failure counters: every failed attempt is a failed chip
//     transaction outside a reconnection, a failed bus open, or the give-up
//     of an operation whose reconnection failed; transactions inside
//     reconnections are not counted. On the Transport, where the soak sees
//     every call, this holds exactly; over I2C a descriptor left over from a
//     device that disappeared fails without reaching the chip, so only the
//     lower bound holds (exactly when no device went away); on the serial
//     line the bytes of an earlier answer that arrive late can fail one more
//     exchange, so it holds up to the number of answers that leave bytes
//     behind (exactly on an idle machine).
//
// Prints the figures of each run; exit status 1 when an invariant failed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bytes.hpp"
#include "core/impl.hpp"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "navletsim/uart_responder.hpp"
#include "private_record.hpp"
#include "reading_bytes.hpp"

namespace {

using namespace std::chrono_literals;
using navletlib::BNO055;
using navletsim::Bus;
using navletsim::Clock;
using navletsim::Direction;
using navletsim::Fault;
using navletsim::FaultKind;
using navletsim::Match;
using navletsim::VirtualChip;
namespace chipreg = navletsim::chipreg;
namespace fakedev = navletsim::fakedev;
using Bytes = std::vector<std::uint8_t>;
using Block = BNO055::OffsetBlock;

enum class BusKind { Transport, I2C, UART };

const char* name(BusKind b) {
    switch (b) {
        case BusKind::Transport:
            return "transport";
        case BusKind::I2C:
            return "i2c";
        case BusKind::UART:
            return "uart";
    }
    return "?";
}

constexpr int kGpioPin = 23;
constexpr double kUartTimeoutSec = 0.05;
constexpr auto kUartTimeout = 50ms;
constexpr std::uint8_t kTemperature = 25;  // fixed, so no all-zero window is ever produced
constexpr std::chrono::seconds kRestartNoticed{10};  // readers check the chip about once a second
constexpr std::uint8_t kNdof = static_cast<std::uint8_t>(navletlib::OpMode::NDOF);

using support::encodeAll;
using support::encodeEuler;
using support::encodeQuat;
using support::encodeRaw;
using support::encodeVec;
using support::kAccelLsb;
using support::kAngleLsb;
using support::kMagLsb;

std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (auto v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    return s;
}

// --- What the soak saw ----------------------------------------------------------

/// Reconnection bookkeeping of the calling thread, driven by the library's
/// messages (which are emitted on the thread that reconnects).
struct ThreadReconnect {
    bool inside = false;      // between "Attempting to reconnect" and its outcome
    bool lastFailed = false;  // the last reconnection of this thread failed
    std::size_t window = 0;
};
thread_local ThreadReconnect tlReconnect;

struct Window {
    Clock::time_point start, end;
    bool ok = false;
    bool silentFailure = false;  // ended by a failed write, without a message of its own
};

/// Chip registers the library restores, read at one moment.
struct ChipConfig {
    Clock::time_point time;
    bool booting = false;
    std::uint8_t oprMode = 0, unitSel = 0, axisConfig = 0, axisSign = 0, sysTrigger = 0,
                 pwrMode = 0, page = 0;
    Block offsets{};

    static ChipConfig of(const VirtualChip& chip) {
        ChipConfig c;
        c.time = Clock::now();
        c.oprMode = chip.peek(0, chipreg::OPR_MODE);
        c.unitSel = chip.peek(0, chipreg::UNIT_SEL);
        c.axisConfig = chip.peek(0, chipreg::AXIS_MAP_CONFIG);
        c.axisSign = chip.peek(0, chipreg::AXIS_MAP_SIGN);
        c.sysTrigger = chip.peek(0, chipreg::SYS_TRIGGER);
        c.pwrMode = chip.peek(0, chipreg::PWR_MODE);
        c.page = chip.page();
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            c.offsets[i] = chip.peek(0, static_cast<std::uint8_t>(chipreg::OFFSETS + i));
        c.booting = chip.booting();
        return c;
    }
};

/// One transaction of the chip's log, kept small.
struct Txn {
    Clock::time_point time;
    std::uint8_t reg;
    Direction dir;
    navletsim::Outcome outcome;
    int fault;  // FaultKind, or -1
};

class Findings {
public:
    void violation(std::string what) {
        std::lock_guard lock(m_);
        ++violations_;
        if (examples_.size() < 20)
            examples_.push_back(std::move(what));
    }
    std::size_t violations() const {
        std::lock_guard lock(m_);
        return violations_;
    }
    std::vector<std::string> examples() const {
        std::lock_guard lock(m_);
        return examples_;
    }

private:
    mutable std::mutex m_;
    std::size_t violations_ = 0;
    std::vector<std::string> examples_;
};

/// The library's messages, as the logger of the device sees them.
class Messages {
public:
    explicit Messages(std::shared_ptr<VirtualChip> chip) : chip_(std::move(chip)) {}

    void onMessage(navletlib::LogLevel, std::string_view text) {
        auto& t = tlReconnect;
        const auto now = Clock::now();
        std::lock_guard lock(m_);
        ++counts_[key(text)];
        if (text == "Attempting to reconnect I2C and reinitialize BNO055...") {
            t.inside = true;
            t.lastFailed = false;
            t.window = windows_.size();
            windows_.push_back({now, Clock::time_point::max(), false, false});
        } else if (text == "BNO055 reconnected successfully and state restored") {
            close(now, true, false);
            // Still inside the reconnection's critical section: no other
            // transaction of the device can run while the chip is read.
            restored_.push_back(ChipConfig::of(*chip_));
        } else if (text.starts_with("Reconnection failed:")) {
            close(now, false, false);
        } else if (text.starts_with("Failed to open") ||
                   text.starts_with("Failed to set I2C slave")) {
            if (t.inside) {
                close(now, false, false);
            } else {
                ++openFailuresCounted_;
            }
        } else if (text.starts_with("BNO055 configuration not restored")) {
            // A reconnection started by the readers' check of the chip's mode
            // failed (a reset or restore write, without a message of its own).
            if (t.inside)
                close(now, false, true);
        } else if (text.ends_with("failed permanently")) {
            if (t.inside)
                close(now, false, true);  // a reset or restore write failed
            if (t.lastFailed)
                ++giveUpsAfterFailedReconnect_;
            t.lastFailed = false;
        }
    }

    std::map<std::string, std::uint64_t> counts() const {
        std::lock_guard l(m_);
        return counts_;
    }
    std::vector<Window> windows() const {
        std::lock_guard l(m_);
        return windows_;
    }
    std::vector<ChipConfig> restored() const {
        std::lock_guard l(m_);
        return restored_;
    }
    std::uint64_t openFailuresCounted() const {
        std::lock_guard l(m_);
        return openFailuresCounted_;
    }
    std::uint64_t giveUpsAfterFailedReconnect() const {
        std::lock_guard l(m_);
        return giveUpsAfterFailedReconnect_;
    }

private:
    static std::string key(std::string_view text) {
        const auto colon = text.find(": ");
        return std::string(colon == std::string_view::npos ? text : text.substr(0, colon + 1));
    }
    void close(Clock::time_point now, bool ok, bool silent) {
        auto& t = tlReconnect;
        if (!t.inside)
            return;
        windows_[t.window].end = now;
        windows_[t.window].ok = ok;
        windows_[t.window].silentFailure = silent;
        t.inside = false;
        t.lastFailed = !ok;
    }

    std::shared_ptr<VirtualChip> chip_;
    mutable std::mutex m_;
    std::map<std::string, std::uint64_t> counts_;
    std::vector<Window> windows_;
    std::vector<ChipConfig> restored_;
    std::uint64_t openFailuresCounted_ = 0;
    std::uint64_t giveUpsAfterFailedReconnect_ = 0;
};

/// The Transport the device owns on the Transport bus: passes every call to a
/// SimTransport and tallies each failure as counted (an attempt of the
/// retrying primitives) or raw (inside a reconnection). While "absent" it
/// fails every call without reaching the chip, as a link that went away.
class CountingTransport final : public navletlib::Transport {
public:
    struct Tally {
        std::atomic<std::uint64_t> countedChipFailures{0}, rawChipFailures{0};
        std::atomic<std::uint64_t> countedAbsent{0}, rawAbsent{0};
        std::atomic<std::uint64_t> countedOpenFailures{0};
        std::atomic<bool> absent{false};
    };

    CountingTransport(std::shared_ptr<VirtualChip> chip, std::shared_ptr<Tally> tally)
        : inner_(std::move(chip)), tally_(std::move(tally)) {}

    bool open() override {
        const bool ok = !tally_->absent && inner_.open();
        if (!ok && !tlReconnect.inside)
            ++tally_->countedOpenFailures;
        return ok;
    }
    void close() override { inner_.close(); }
    bool write8(std::uint8_t r, std::uint8_t v) override {
        return call([&] { return inner_.write8(r, v); });
    }
    bool writeLen(std::uint8_t r, const std::uint8_t* d, std::uint8_t n) override {
        return call([&] { return inner_.writeLen(r, d, n); });
    }
    bool read8(std::uint8_t r, std::uint8_t& v) override {
        return call([&] { return inner_.read8(r, v); });
    }
    bool readLen(std::uint8_t r, std::uint8_t* d, std::uint8_t n) override {
        return call([&] { return inner_.readLen(r, d, n); });
    }
    const std::shared_ptr<navletsim::TransportProbe>& probe() const { return inner_.probe(); }

private:
    template <typename F>
    bool call(F f) {
        const bool counted = !tlReconnect.inside;
        if (tally_->absent) {
            ++(counted ? tally_->countedAbsent : tally_->rawAbsent);
            return false;
        }
        const bool ok = f();
        if (!ok)
            ++(counted ? tally_->countedChipFailures : tally_->rawChipFailures);
        return ok;
    }

    navletsim::SimTransport inner_;
    std::shared_ptr<Tally> tally_;
};

/// What the application asked for, with the moments each change was in
/// progress, so that the chip's state at any moment can be judged.
class Journal {
public:
    enum Field { Mode, AxisConfig, AxisSign, Crystal, Offsets, FieldCount };

    Journal() {
        for (int f = 0; f < FieldCount; ++f)
            current_[f] = initial(static_cast<Field>(f));
    }

    /// A change of `f` from its current value to `value`, in progress
    /// between `start` and `end`.
    void record(Field f, Clock::time_point start, Clock::time_point end, Bytes value) {
        std::lock_guard lock(m_);
        changes_.push_back({f, start, end, current_[f], value});
        current_[f] = std::move(value);
    }
    /// A configuration detour: the mode reads Config in between.
    void detour(Clock::time_point start, Clock::time_point end) {
        std::lock_guard lock(m_);
        changes_.push_back({Mode, start, end, Bytes{0}, Bytes{kNdof}});
    }
    Bytes current(Field f) const {
        std::lock_guard lock(m_);
        return current_[f];
    }

    /// The values `f` may have at `t`.
    std::vector<Bytes> allowed(Field f, Clock::time_point t) const {
        std::lock_guard lock(m_);
        std::vector<Bytes> out;
        const Change* last = nullptr;
        for (const auto& c : changes_) {
            if (c.field != f || c.start > t)
                continue;
            if (t <= c.end) {
                out.push_back(c.before);
                out.push_back(c.after);
            }
            last = &c;
        }
        if (out.empty()) {
            if (last)
                out.push_back(last->after);
            else
                out.push_back(initial(f));
        }
        return out;
    }

private:
    struct Change {
        Field field;
        Clock::time_point start, end;
        Bytes before, after;
    };
    /// The mirror of a device right after begin (the chip's power-on values).
    static Bytes initial(Field f) {
        switch (f) {
            case Mode:
                return Bytes{kNdof};
            case AxisConfig:
                return Bytes{static_cast<std::uint8_t>(navletlib::AxisMapConfig::P1)};
            case AxisSign:
                return Bytes{static_cast<std::uint8_t>(navletlib::AxisMapSign::P1)};
            case Crystal:
                return Bytes{0x00};
            default:
                return Bytes{};  // no offset block mirrored yet
        }
    }

    mutable std::mutex m_;
    std::vector<Change> changes_;
    Bytes current_[FieldCount];
};

struct Counters {
    std::atomic<std::uint64_t> allData{0}, raw{0}, irq{0}, getters{0};
    std::atomic<std::uint64_t> getterFailures{0}, configOps{0}, page1Ops{0};
    std::atomic<std::uint64_t> lightFaults{0}, brownOuts{0}, silences{0}, wrongIdentity{0},
        absences{0}, failWindows{0}, restarts{0};
};

// --- One run on one bus -------------------------------------------------------------

class Soak {
public:
    Soak(BusKind bus, double seconds, std::uint64_t seed, bool quiet, bool trace)
        : bus_(bus), seconds_(seconds), seed_(seed), quiet_(quiet), trace_(trace) {}

    bool run();

private:
    void setUp();
    void startThreads();
    void stopThreads();
    void settle();
    void analyse();

    void appGetters(std::uint64_t seed);
    void appConfig(std::uint64_t seed);
    void appPage1(std::uint64_t seed);
    void lightFaults(std::uint64_t seed);
    void heavyEpisodes(std::uint64_t seed);
    void edges();
    void harvest();
    void watchdog();

    void checkWindow(const char* who, std::uint8_t reg, const Bytes& bytes);
    void checkMeasured(const char* who, const Bytes& bytes);
    void checkConfig(const ChipConfig& c, const char* when, bool exact);
    bool sleepFor(std::chrono::nanoseconds d);  // false when the run is over
    void setAbsent(bool absent);
    void beat(std::atomic<std::int64_t>& hb) { hb = Clock::now().time_since_epoch().count(); }

    BusKind bus_;
    double seconds_;
    std::uint64_t seed_;
    bool quiet_;
    bool trace_;

    std::shared_ptr<VirtualChip> chip_;
    std::unique_ptr<fakedev::GpioSession> gpio_;
    std::unique_ptr<fakedev::I2cRegistration> i2c_;
    std::unique_ptr<navletsim::UartResponder> uart_;
    std::shared_ptr<CountingTransport::Tally> tally_ = std::make_shared<CountingTransport::Tally>();
    std::shared_ptr<navletsim::TransportProbe> probe_;
    std::unique_ptr<Messages> messages_;
    std::unique_ptr<BNO055> device_;

    Findings findings_;
    Journal journal_;
    Counters counters_;

    std::atomic<bool> running_{false};  // faults and application threads
    std::atomic<bool> harvesting_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
    std::vector<std::thread> threads_;
    std::thread harvester_, watchdog_;
    std::atomic<bool> watching_{false};
    std::atomic<std::int64_t> hbGetters_{0}, hbConfig_{0}, hbPage1_{0};
    std::atomic<int> phase_{0};
    std::atomic<std::int64_t> phaseSince_{0};

    std::mutex logMutex_;
    std::vector<Txn> log_;
    std::size_t faultsInjected_[8] = {};
};

bool Soak::sleepFor(std::chrono::nanoseconds d) {
    std::unique_lock lock(sleepMutex_);
    return !sleepWake_.wait_for(lock, d, [this] { return !running_.load(); });
}

void Soak::setAbsent(bool absent) {
    if (bus_ == BusKind::I2C)
        fakedev::setI2cPresent(i2c_->path(), !absent);
    else
        tally_->absent = absent;
}

void Soak::checkMeasured(const char* who, const Bytes& bytes) {
    // The soak runs in a fusion mode: a zero quaternion or gravity vector
    // comes only from a chip that is not measuring (in Config, restarted).
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
        findings_.violation(std::string(who) +
                            " delivered the zeros of a chip that was not measuring");
}

void Soak::checkWindow(const char* who, std::uint8_t reg, const Bytes& bytes) {
    if (!chip_->wasProduced(reg, bytes.data(), bytes.size()))
        findings_.violation(std::string(who) +
                            " delivered bytes the chip never produced at register " +
                            std::to_string(reg) + ": " + hex(bytes));
}

void Soak::setUp() {
    navletsim::ChipTiming timing;
    timing.boot = 100ms;  // long enough for the getters' register reads to give up and reconnect
    // The motion repeats every 10 s (36 °/s, linear part at 1 Hz), so the set
    // of windows the chip ever produces stays small however long the run.
    auto motion = navletsim::MotionParams::tumbling(36);
    motion.linearAmplitude = 0.5;
    motion.linearFrequencyHz = 1;
    chip_ = std::make_shared<VirtualChip>(timing, motion);
    chip_->setOutputOverride(chipreg::TEMP, {kTemperature});
    gpio_ = std::make_unique<fakedev::GpioSession>();  // no real sysfs, whatever the bus
    messages_ = std::make_unique<Messages>(chip_);

    switch (bus_) {
        case BusKind::Transport: {
            auto t = std::make_unique<CountingTransport>(chip_, tally_);
            probe_ = t->probe();
            device_ = std::make_unique<BNO055>(std::move(t));
            break;
        }
        case BusKind::I2C: {
            const std::string path = "/dev/i2c-soak-" + std::to_string(::getpid());
            i2c_ = std::make_unique<fakedev::I2cRegistration>(path, chip_, 0x28);
            device_ = std::make_unique<BNO055>(0x28, path);
            break;
        }
        case BusKind::UART: {
            uart_ = std::make_unique<navletsim::UartResponder>(chip_);
            BNO055::UARTConfig config;
            config.device = uart_->slavePath();
            config.timeout_sec = kUartTimeoutSec;
            device_ = std::make_unique<BNO055>(config);
            break;
        }
    }
    device_->setLogger([m = messages_.get()](navletlib::LogLevel level, std::string_view text) {
        m->onMessage(level, text);
    });
}

void Soak::appGetters(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto& dev = *device_;
    auto vec = [&](const char* who, std::uint8_t reg, double lsb,
                   std::optional<navletlib::Vector3> v) {
        if (!v) {
            ++counters_.getterFailures;
            return;
        }
        ++counters_.getters;
        checkWindow(who, reg, encodeVec(*v, lsb));
    };
    // The plain vector getters: cases 0 to 3 of the draw below.
    const struct {
        const char* who;
        std::uint8_t reg;
        double lsb;
        std::optional<navletlib::Vector3> (BNO055::*get)() noexcept;
    } plain[] = {
        {"getAccelerometerNoexcept", chipreg::ACC_DATA, kAccelLsb,
         &BNO055::getAccelerometerNoexcept},
        {"getMagnetometerNoexcept", chipreg::MAG_DATA, kMagLsb, &BNO055::getMagnetometerNoexcept},
        {"getGyroscopeNoexcept", chipreg::GYR_DATA, kAngleLsb, &BNO055::getGyroscopeNoexcept},
        {"getLinearAccelerationNoexcept", chipreg::LIA_DATA, kAccelLsb,
         &BNO055::getLinearAccelerationNoexcept},
    };
    while (running_) {
        beat(hbGetters_);
        const auto draw = rng() % 11;
        switch (draw) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const auto& g = plain[draw];
                vec(g.who, g.reg, g.lsb, (dev.*g.get)());
                break;
            }
            case 4: {
                const auto g = dev.getGravityNoexcept();
                if (g)
                    checkMeasured("getGravityNoexcept", encodeVec(*g, kAccelLsb));
                vec("getGravityNoexcept", chipreg::GRV_DATA, kAccelLsb, g);
                break;
            }
            case 5:
                if (auto e = dev.getEulerAnglesNoexcept()) {
                    ++counters_.getters;
                    checkWindow("getEulerAnglesNoexcept", chipreg::EUL_DATA, encodeEuler(*e));
                } else {
                    ++counters_.getterFailures;
                }
                break;
            case 6:
                try {
                    const auto q = dev.getQuaternion();
                    ++counters_.getters;
                    checkWindow("getQuaternion", chipreg::QUA_DATA, encodeQuat(q));
                    checkMeasured("getQuaternion", encodeQuat(q));
                } catch (const navletlib::IMUError&) {
                    ++counters_.getterFailures;
                }
                break;
            case 7:
            case 8:
                // Single-register reads: these reconnect when they keep failing.
                if (auto t = dev.getTemperatureNoexcept()) {
                    ++counters_.getters;
                    if (*t != kTemperature)
                        findings_.violation("temperature " + std::to_string(*t) +
                                            " was never produced");
                } else {
                    ++counters_.getterFailures;
                }
                break;
            case 9:
                try {
                    (void)dev.getCalibrationStatus();
                    ++counters_.getters;
                } catch (const navletlib::IMUError&) {
                    ++counters_.getterFailures;
                }
                break;
            default:
                (void)dev.getDiagnostics();
                break;
        }
        sleepFor(std::chrono::microseconds(500 + rng() % 1500));
    }
}

void Soak::appConfig(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto& dev = *device_;
    constexpr navletlib::AxisMapConfig configs[] = {navletlib::AxisMapConfig::P0,
                                                    navletlib::AxisMapConfig::P1};
    constexpr navletlib::AxisMapSign signs[] = {
        navletlib::AxisMapSign::P0, navletlib::AxisMapSign::P1, navletlib::AxisMapSign::P2,
        navletlib::AxisMapSign::P3, navletlib::AxisMapSign::P4, navletlib::AxisMapSign::P5,
        navletlib::AxisMapSign::P6, navletlib::AxisMapSign::P7};
    using J = Journal;
    // Runs `set`, a setting begun at t0, and journals from t0 to its end the
    // value it gives `field` and its detour through Config.
    auto journalled = [&](Clock::time_point t0, J::Field field, Bytes value, auto set) {
        set();
        const auto t1 = Clock::now();
        journal_.record(field, t0, t1, std::move(value));
        journal_.detour(t0, t1);
    };
    // Start with a known offset block, so that reconnections have one to restore.
    auto writeOffsets = [&] {
        Block b;
        for (auto& v : b)
            v = static_cast<std::uint8_t>(rng());
        const Bytes value(b.begin(), b.end());
        journalled(Clock::now(), J::Offsets, value, [&] { dev.setSensorOffsets(b); });
    };
    writeOffsets();
    while (running_) {
        beat(hbConfig_);
        if (!sleepFor(std::chrono::milliseconds(30 + rng() % 120)))
            break;
        ++counters_.configOps;
        const auto t0 = Clock::now();
        switch (rng() % 6) {
            case 0: {
                const auto c = configs[rng() % std::size(configs)];
                journalled(t0, J::AxisConfig, Bytes{static_cast<std::uint8_t>(c)},
                           [&] { dev.setAxisRemap(c); });
                break;
            }
            case 1: {
                const auto s = signs[rng() % std::size(signs)];
                journalled(t0, J::AxisSign, Bytes{static_cast<std::uint8_t>(s)},
                           [&] { dev.setAxisSign(s); });
                break;
            }
            case 2: {
                const bool use = (rng() & 1) != 0;
                journalled(t0, J::Crystal, Bytes{static_cast<std::uint8_t>(use ? 0x80 : 0x00)},
                           [&] { dev.setExtCrystalUse(use); });
                break;
            }
            case 3: {
                navletlib::Offsets o;
                const bool ok = dev.getSensorOffsets(o);
                const auto t1 = Clock::now();
                if (ok) {
                    // The record form of the block the library now mirrors.
                    const Block b = support::record(dev).cachedOffsets;
                    journal_.record(J::Offsets, t0, t1, Bytes(b.begin(), b.end()));
                }
                journal_.detour(t0, t1);
                break;
            }
            case 4:
                writeOffsets();
                break;
            default: {
                Block b{};
                const bool ok = dev.getSensorOffsets(b);
                const auto t1 = Clock::now();
                if (ok)
                    journal_.record(J::Offsets, t0, t1, Bytes(b.begin(), b.end()));
                journal_.detour(t0, t1);
                break;
            }
        }
    }
}

// The operations that work on register page 1 or read the chip's health,
// beside the readers: none of them may let a reader deliver what the chip did
// not produce. Values stay at what the chip starts with, so that the checks of
// the mirrored configuration are untouched; the setters detour through Config.
void Soak::appPage1(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto& dev = *device_;
    while (running_) {
        beat(hbPage1_);
        if (!sleepFor(std::chrono::milliseconds(20 + rng() % 80)))
            break;
        ++counters_.page1Ops;
        const auto t0 = Clock::now();
        bool detour = false;
        switch (rng() % 8) {
            case 0:
                (void)dev.getAccelConfigNoexcept();
                (void)dev.getGyroConfigNoexcept();
                (void)dev.getMagConfigNoexcept();
                break;
            case 1:
                dev.setAccelConfig({});
                detour = true;
                break;
            case 2:
                (void)dev.getAnyMotionNoexcept();
                (void)dev.getHighGNoexcept();
                break;
            case 3:
                dev.setAnyMotion({});
                detour = true;
                break;
            case 4: {
                const bool on = (rng() & 1) != 0;
                dev.enableMotionEvent(navletlib::MotionEvent::AccelNoMotion, on);
                detour = true;
                try {
                    (void)dev.isMotionEventEnabled(navletlib::MotionEvent::AccelNoMotion);
                } catch (const navletlib::IMUError&) {
                    // A failed read under the faults.
                }
                break;
            }
            case 5:
                dev.setDataReadyInterrupts((rng() & 1) != 0 ? navletlib::DATA_READY_ACCEL : 0);
                detour = true;
                break;
            case 6:
                (void)dev.getUniqueIdNoexcept();
                break;
            default:
                (void)dev.getSystemStatusNoexcept();
                (void)dev.getSystemErrorNoexcept();
                (void)dev.getSelfTestResultNoexcept();
                (void)dev.getChipInfoNoexcept();
                break;
        }
        if (detour)
            journal_.detour(t0, Clock::now());
    }
}

void Soak::lightFaults(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const bool uart = bus_ == BusKind::UART;
    while (sleepFor(std::chrono::milliseconds(10 + rng() % 60))) {
        // One fault at a time: while a reconnection holds the bus, faults
        // must not pile up and hit all of its transactions at once.
        if (chip_->pendingFaults() > 0)
            continue;
        Fault f;
        f.count = 1 + static_cast<int>(rng() % 3);
        switch (rng() % 10) {
            case 0:
            case 1:  // EE 07 on the serial line, an errno on I2C
                f.kind = FaultKind::Fail;
                f.match = Match::Reads;
                f.errnoValue = std::array{EIO, EREMOTEIO, ETIMEDOUT, EAGAIN}[rng() % 4];
                break;
            case 2:  // EE 03
                f.kind = FaultKind::Fail;
                f.match = Match::Writes;
                f.errnoValue = EIO;
                break;
            case 3:
                f.kind = FaultKind::Silence;
                break;
            case 4:
                f.kind = FaultKind::Truncated;
                f.match = Match::Reads;
                break;
            case 5:
                f.kind = FaultKind::WrongLength;
                f.match = Match::Reads;
                f.count = 1;
                break;
            case 6:
                f.kind = FaultKind::ShortWrite;
                f.match = Match::Writes;
                f.count = 1;
                break;
            case 7:  // late, but within the serial time-out
                f.kind = FaultKind::Late;
                f.delay = uart ? std::chrono::milliseconds(1 + rng() % (kUartTimeout.count() / 2))
                               : std::chrono::milliseconds(1 + rng() % 15);
                break;
            case 8:
                f.kind = uart ? FaultKind::Garbage : FaultKind::Fail;
                break;
            default:
                f.kind = uart ? FaultKind::Trickle : FaultKind::Late;
                f.delay = std::chrono::milliseconds(1 + rng() % 3);
                break;
        }
        chip_->injectFault(f);
        ++counters_.lightFaults;
    }
}

void Soak::heavyEpisodes(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const int kinds =
        bus_ == BusKind::UART ? 5 : 6;  // the serial port does not come back once gone
    while (sleepFor(std::chrono::milliseconds(800 + rng() % 2000))) {
        const auto hold = std::chrono::milliseconds(50 + rng() % 500);
        switch (rng() % kinds) {
            case 4: {
                // A restart that is over before the next transaction: nothing
                // fails, the chip is simply back in Config with its power-on
                // settings. The device must notice it and write its configuration
                // again (UNIT_SEL powers up as 0x80; the library writes 0x00).
                chip_->restart();
                ++counters_.restarts;
                const auto since = Clock::now();
                while (chip_->peek(0, chipreg::UNIT_SEL) != 0x00) {
                    if (Clock::now() - since > kRestartNoticed) {
                        findings_.violation("a restart of the chip was not noticed within " +
                                            std::to_string(kRestartNoticed.count()) + " s");
                        break;
                    }
                    if (!sleepFor(20ms))
                        break;  // the run ended first
                }
                break;
            }
            case 0:
                chip_->brownOut();
                ++counters_.brownOuts;
                break;
            case 1:
                chip_->setSilent(true);
                ++counters_.silences;
                sleepFor(hold);
                chip_->setSilent(false);
                break;
            case 2: {
                // The chip comes back from a reset as something else for a while.
                chip_->setChipId(rng() & 1 ? 0xA1 : 0x00);
                chip_->brownOut();
                ++counters_.wrongIdentity;
                sleepFor(std::chrono::milliseconds(300 + rng() % 1200));
                chip_->setChipId(0xA0);
                break;
            }
            case 3: {
                Fault f;
                f.kind = FaultKind::Fail;
                chip_->failFor(std::chrono::milliseconds(20 + rng() % 120), f);
                ++counters_.failWindows;
                break;
            }
            default:
                setAbsent(true);
                ++counters_.absences;
                sleepFor(hold);
                setAbsent(false);
                break;
        }
    }
}

void Soak::edges() {
    while (sleepFor(5ms))
        fakedev::injectEdge(kGpioPin);
}

void Soak::harvest() {
    auto take = [this] {
        auto entries = chip_->takeLog();
        std::lock_guard lock(logMutex_);
        for (const auto& e : entries) {
            log_.push_back(
                {e.time, e.reg, e.dir, e.outcome, e.fault ? static_cast<int>(*e.fault) : -1});
            if (e.fault)
                ++faultsInjected_[static_cast<int>(*e.fault)];
        }
        if (uart_)
            uart_->clearRecorded();
    };
    while (harvesting_) {
        take();
        std::this_thread::sleep_for(200ms);
    }
    take();
}

void Soak::watchdog() {
    constexpr auto kStall = 60s;
    while (watching_) {
        std::this_thread::sleep_for(500ms);
        const auto now = Clock::now().time_since_epoch().count();
        const auto stale = [&](const std::atomic<std::int64_t>& hb) {
            return hb != 0 &&
                   now - hb > std::chrono::duration_cast<Clock::duration>(kStall).count();
        };
        const char* who = nullptr;
        if (running_ && stale(hbGetters_))
            who = "the getter thread";
        if (running_ && stale(hbConfig_))
            who = "the configuration thread";
        if (running_ && stale(hbPage1_))
            who = "the page-1 thread";
        if (stale(phaseSince_))
            who = "the controlling thread (start, stop or settle)";
        if (who) {
            std::fprintf(stderr, "soak %s: DEADLOCK: %s made no progress for 60 s (phase %d)\n",
                         name(bus_), who, phase_.load());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
}

void Soak::startThreads() {
    auto& dev = *device_;
    // The readers first, on a healthy link: the interrupt-driven reader picks
    // its timed mode from the Transport being open when it starts.
    const bool okAll = dev.startAsyncReading(100, [this](const BNO055::AllData& d) {
        ++counters_.allData;
        checkWindow("all-data reader", chipreg::ACC_DATA, encodeAll(d));
        checkMeasured("all-data reader (quaternion)", encodeQuat(d.quat));
    });
    const bool okRaw = dev.startRawAsyncReading(200, [this](const BNO055::RawSensorData& d) {
        ++counters_.raw;
        checkWindow("raw reader", chipreg::ACC_DATA, encodeRaw(d));
    });
    const bool okIrq =
        dev.startInterruptDrivenReading(kGpioPin, [this](const BNO055::RawSensorData& d) {
            ++counters_.irq;
            checkWindow("interrupt-driven reader", chipreg::ACC_DATA, encodeRaw(d));
        });
    if (!okAll || !okRaw || !okIrq)
        findings_.violation("a reader did not start");

    running_ = true;
    std::seed_seq seq{seed_, static_cast<std::uint64_t>(bus_)};
    std::uint64_t seeds[5];
    seq.generate(std::begin(seeds), std::end(seeds));
    threads_.emplace_back([this, s = seeds[0]] { appGetters(s); });
    threads_.emplace_back([this, s = seeds[1]] { appConfig(s); });
    threads_.emplace_back([this, s = seeds[4]] { appPage1(s); });
    threads_.emplace_back([this, s = seeds[2]] { lightFaults(s); });
    threads_.emplace_back([this, s = seeds[3]] { heavyEpisodes(s); });
    if (bus_ != BusKind::Transport)
        threads_.emplace_back([this] { edges(); });
}

void Soak::stopThreads() {
    {
        std::lock_guard lock(sleepMutex_);
        running_ = false;
    }
    sleepWake_.notify_all();
    for (auto& t : threads_)
        t.join();
    threads_.clear();
}

void Soak::settle() {
    // A healthy chip and link again, booted.
    chip_->clearFaults();
    chip_->setSilent(false);
    chip_->setChipId(0xA0);
    setAbsent(false);
    while (chip_->booting())
        std::this_thread::sleep_for(10ms);

    auto& dev = *device_;
    dev.stopAsyncReading();
    dev.stopRawAsyncReading();
    dev.stopInterruptDrivenReading();

    // One last reconnection, on the controlling thread alone: three refused
    // temperature reads make it give up and reconnect. The serial bus gets a
    // generous response time-out for it: the run's short one is for the
    // faults, and a loaded machine can hold the chip's answer back that long.
    if (bus_ == BusKind::UART)
        support::record(dev).uartTimeoutSec = 1.0;
    Fault f;
    f.kind = FaultKind::Fail;
    f.count = 3;
    f.match = Match::Reads;
    f.reg = chipreg::TEMP;
    chip_->injectFault(f);
    const auto before = dev.getDiagnostics().reconnect_attempts;
    const auto t = dev.getTemperatureNoexcept();
    if (!t || dev.getDiagnostics().reconnect_attempts != before + 1)
        findings_.violation("the final reconnection did not happen or did not succeed");

    // Now the chip must hold exactly what the library mirrors.
    const auto& impl = support::record(dev);
    const ChipConfig c = ChipConfig::of(*chip_);
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            findings_.violation("after the run: " + what);
    };
    expect(c.oprMode == static_cast<std::uint8_t>(impl.currentMode),
           "OPR_MODE differs from the mirrored mode");
    expect(c.unitSel == impl.unitSel, "UNIT_SEL differs from the mirror");
    expect(c.axisConfig == static_cast<std::uint8_t>(impl.axisRemap),
           "AXIS_MAP_CONFIG differs from the mirror");
    expect(c.axisSign == static_cast<std::uint8_t>(impl.axisSign),
           "AXIS_MAP_SIGN differs from the mirror");
    expect(c.sysTrigger == (impl.extCrystal ? 0x80 : 0x00),
           "SYS_TRIGGER differs from the mirrored clock source");
    expect(!impl.offsetsValid || c.offsets == impl.cachedOffsets,
           "offset registers differ from the mirror");
    expect(c.pwrMode == 0 && c.page == 0, "power mode or page not restored");
    // And the mirror must be what the application asked for last.
    checkConfig(c, "after the run", true);
}

void Soak::checkConfig(const ChipConfig& c, const char* when, bool exact) {
    auto allowed = [&](Journal::Field f, const Bytes& value, const char* what) {
        const auto options =
            exact ? std::vector<Bytes>{journal_.current(f)} : journal_.allowed(f, c.time);
        if (f == Journal::Offsets && options.size() == 1 && options[0].empty())
            return;  // none mirrored
        if (std::find(options.begin(), options.end(), value) == options.end())
            findings_.violation(std::string(when) + ": chip " + what + " " + hex(value) +
                                "is not what the application set");
    };
    allowed(Journal::Mode, Bytes{c.oprMode}, "OPR_MODE");
    allowed(Journal::AxisConfig, Bytes{c.axisConfig}, "AXIS_MAP_CONFIG");
    allowed(Journal::AxisSign, Bytes{c.axisSign}, "AXIS_MAP_SIGN");
    allowed(Journal::Crystal, Bytes{c.sysTrigger}, "SYS_TRIGGER");
    allowed(Journal::Offsets, Bytes(c.offsets.begin(), c.offsets.end()), "offset block");
    if (c.unitSel != 0 || c.pwrMode != 0 || c.page != 0)
        findings_.violation(std::string(when) + ": UNIT_SEL, PWR_MODE or PAGE_ID not restored");
}

bool Soak::run() {
    const auto phase = [this](int p) {
        phase_ = p;
        phaseSince_ = Clock::now().time_since_epoch().count();
    };
    setUp();
    watching_ = true;
    watchdog_ = std::thread([this] { watchdog(); });
    phase(1);
    if (!device_->begin(navletlib::OpMode::NDOF)) {
        std::fprintf(stderr, "soak %s: begin failed\n", name(bus_));
        watching_ = false;
        watchdog_.join();
        return false;
    }
    chip_->takeLog();  // the figures start after begin
    harvesting_ = true;
    harvester_ = std::thread([this] { harvest(); });

    phase(2);
    const auto start = Clock::now();
    startThreads();
    phaseSince_ = 0;  // the run itself is watched through the threads' heartbeats
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_));
    phase(3);
    stopThreads();
    settle();
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    harvesting_ = false;
    harvester_.join();
    watching_ = false;
    watchdog_.join();

    // Each reconnection that reported success restored what was asked for.
    for (const auto& c : messages_->restored())
        if (!c.booting)
            checkConfig(c, "at a successful reconnection", false);
    analyse();

    const auto& cn = counters_;
    // A counter's value, as printf's %llu takes it.
    const auto count = [](const auto& counter) {
        return static_cast<unsigned long long>(counter.load());
    };
    const auto diag = device_->getDiagnostics();
    const auto windows = messages_->windows();
    const auto okWindows =
        std::count_if(windows.begin(), windows.end(), [](const Window& w) { return w.ok; });
    std::printf("soak %s: seed %llu, %.1f s\n", name(bus_), static_cast<unsigned long long>(seed_),
                elapsed);
    std::printf(
        "  transactions %zu; faults injected: light %llu (by kind in the chip's log: fail %zu, "
        "short write %zu, "
        "silence %zu, truncated %zu, wrong length %zu, garbage %zu, trickle %zu, late %zu)\n",
        log_.size(), count(cn.lightFaults), faultsInjected_[0], faultsInjected_[1],
        faultsInjected_[2], faultsInjected_[3], faultsInjected_[4], faultsInjected_[5],
        faultsInjected_[6], faultsInjected_[7]);
    std::printf(
        "  episodes: brown-outs %llu, restarts %llu, silent chip %llu, wrong identity %llu, fail "
        "windows %llu, "
        "bus gone %llu; chip resets %d\n",
        count(cn.brownOuts), count(cn.restarts), count(cn.silences), count(cn.wrongIdentity),
        count(cn.failWindows), count(cn.absences), chip_->resets());
    std::printf(
        "  readings checked: all-data %llu, raw %llu, interrupt-driven %llu, getters %llu "
        "(getter failures %llu); configuration calls %llu, page-1 and health calls %llu\n",
        count(cn.allData), count(cn.raw), count(cn.irq), count(cn.getters),
        count(cn.getterFailures), count(cn.configOps), count(cn.page1Ops));
    std::printf("  reconnections %u (succeeded %zd); read failures %u, write failures %u\n",
                diag.reconnect_attempts, static_cast<std::ptrdiff_t>(okWindows), diag.read_failures,
                diag.write_failures);
    if (!quiet_) {
        for (const auto& [text, n] : messages_->counts())
            std::printf("    %6llu x %s\n", static_cast<unsigned long long>(n), text.c_str());
    }
    const auto violations = findings_.violations();
    std::printf("  violations %zu\n", violations);
    for (const auto& v : findings_.examples())
        std::printf("    %s\n", v.c_str());
    return violations == 0;
}

void Soak::analyse() {
    auto& dev = *device_;
    const auto diag = dev.getDiagnostics();
    const auto health = dev.getLinkHealth();
    auto windows = messages_->windows();
    std::lock_guard lock(logMutex_);

    const bool uart = bus_ == BusKind::UART;
    auto failed = [uart](const Txn& t) {
        return t.outcome == navletsim::Outcome::Fault ||
               t.outcome == navletsim::Outcome::NotAnswering ||
               (uart && t.fault == static_cast<int>(FaultKind::Garbage));
    };
    // A reconnection that failed without a message of its own ended at the
    // write that failed.
    for (auto& w : windows) {
        if (!w.silentFailure)
            continue;
        for (const auto& t : log_) {
            if (t.time >= w.start && t.time <= w.end && t.dir == Direction::Write && failed(t)) {
                w.end = t.time;
                break;
            }
        }
    }
    auto inside = [&](Clock::time_point t) {
        return std::any_of(windows.begin(), windows.end(),
                           [t](const Window& w) { return t >= w.start && t <= w.end; });
    };
    if (trace_) {
        const auto t0 = windows.empty() ? Clock::now() : windows[0].start;
        auto ms = [t0](Clock::time_point t) {
            return std::chrono::duration<double, std::milli>(t - t0).count();
        };
        for (const auto& w : windows) {
            std::printf("reconnection %.1f..%.1f ms ok=%d silent=%d\n", ms(w.start),
                        w.end == Clock::time_point::max() ? -1.0 : ms(w.end), w.ok,
                        w.silentFailure);
            for (const auto& t : log_)
                if (t.time >= w.start && t.time <= w.end)
                    std::printf("   %.1f ms register %02X %s outcome %d fault %d\n", ms(t.time),
                                t.reg, t.dir == Direction::Read ? "R" : "W",
                                static_cast<int>(t.outcome), t.fault);
        }
    }
    std::uint64_t countedChip = 0, rawChip = 0;
    for (const auto& t : log_) {
        if (!failed(t))
            continue;
        ++(inside(t.time) ? rawChip : countedChip);
    }

    auto expectEq = [&](std::uint64_t a, std::uint64_t b, const std::string& what) {
        if (a != b)
            findings_.violation(what + ": " + std::to_string(a) + " != " + std::to_string(b));
    };
    // A reading refused by a check is a failed read attempt without a failed
    // transaction.
    const std::uint64_t refused = health.refused.total();
    const std::uint64_t counted = std::uint64_t{diag.read_failures} + diag.write_failures - refused;
    if (!quiet_) {
        const auto& r = health.refused;
        std::printf(
            "  readings refused: %llu (range %u, quaternion %u, gravity %u, sum %u, tilt "
            "%u, Euler %u, twice %u); frozen outputs %u\n",
            static_cast<unsigned long long>(refused), r.range, r.quaternion_norm, r.gravity_norm,
            r.accel_sum, r.gravity_orientation, r.euler_orientation, r.read_twice, health.freezes);
    }
    expectEq(diag.reconnect_attempts, windows.size(),
             "reconnect_attempts vs reconnections the log announced");
    const auto open = std::count_if(windows.begin(), windows.end(), [](const Window& w) {
        return w.end == Clock::time_point::max();
    });
    expectEq(static_cast<std::uint64_t>(open), 0, "reconnections without an outcome");

    const std::uint64_t giveUps = messages_->giveUpsAfterFailedReconnect();
    const std::uint64_t explained = countedChip + giveUps;
    switch (bus_) {
        case BusKind::Transport: {
            // The soak saw every call: the chip's failures split into counted and
            // raw exactly as the calls did, and the counters hold nothing else.
            expectEq(tally_->countedChipFailures, countedChip,
                     "counted failed calls vs chip failures outside reconnections");
            expectEq(tally_->rawChipFailures, rawChip,
                     "raw failed calls vs chip failures inside reconnections");
            expectEq(counted, explained + tally_->countedAbsent + tally_->countedOpenFailures,
                     "read_failures + write_failures vs failed attempts");
            expectEq(static_cast<std::uint64_t>(probe_->closedOperations.load()), 0,
                     "operations on a closed Transport");
            break;
        }
        case BusKind::UART: {
            // Each exchange fails exactly when the chip's answer was a failure,
            // except when bytes of an earlier answer are still on their way: the
            // tail of a wrong-length or garbled answer, or a late or trickled one
            // that a loaded machine delivers after the time-out. The exchange that
            // meets them fails too (or, very rarely, takes them for its answer).
            const std::uint64_t known = explained + messages_->openFailuresCounted();
            std::uint64_t leftovers = 0;
            for (const auto& t : log_) {
                leftovers += t.fault == static_cast<int>(FaultKind::WrongLength) ||
                             t.fault == static_cast<int>(FaultKind::Garbage) ||
                             t.fault == static_cast<int>(FaultKind::Late) ||
                             t.fault == static_cast<int>(FaultKind::Trickle);
            }
            const std::uint64_t off = counted > known ? counted - known : known - counted;
            if (off > leftovers)
                findings_.violation("read_failures + write_failures " + std::to_string(counted) +
                                    " vs failed attempts " + std::to_string(known) +
                                    ", more apart than the " + std::to_string(leftovers) +
                                    " answers that leave bytes behind");
            if (!quiet_)
                std::printf("  attempts that met bytes left over by an earlier answer: %lld\n",
                            static_cast<long long>(counted) - static_cast<long long>(known));
            break;
        }
        case BusKind::I2C: {
            // A descriptor opened before the device went away fails without a
            // chip transaction; only those may be unexplained.
            const std::uint64_t known = explained + messages_->openFailuresCounted();
            if (counted < known)
                findings_.violation("read_failures + write_failures " + std::to_string(counted) +
                                    " below the failed attempts the chip saw " +
                                    std::to_string(known));
            if (counters_.absences == 0)
                expectEq(counted, known, "read_failures + write_failures vs failed attempts");
            if (!quiet_)
                std::printf("  attempts failed on a vanished device's descriptor: %llu\n",
                            static_cast<unsigned long long>(counted - std::min(counted, known)));
            break;
        }
    }
    if (!quiet_)
        std::printf(
            "  failed chip transactions: %llu counted, %llu inside reconnections; give-ups after a "
            "failed "
            "reconnection %llu; failed opens %llu\n",
            static_cast<unsigned long long>(countedChip), static_cast<unsigned long long>(rawChip),
            static_cast<unsigned long long>(giveUps),
            static_cast<unsigned long long>(bus_ == BusKind::Transport
                                                ? tally_->countedOpenFailures.load()
                                                : messages_->openFailuresCounted()));
    for (const char* who : {"all-data", "raw", "interrupt-driven", "getters"}) {
        const std::uint64_t n = std::string_view(who) == "all-data"           ? counters_.allData
                                : std::string_view(who) == "raw"              ? counters_.raw
                                : std::string_view(who) == "interrupt-driven" ? counters_.irq
                                                                              : counters_.getters;
        if (n == 0)
            findings_.violation(std::string("no reading at all from the ") + who);
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: navlet_soak [--seconds N] [--seed S] [--bus transport|i2c|uart|all] "
                 "[--quiet] [--trace]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::uint64_t seed = 1;
    std::vector<BusKind> buses{BusKind::Transport, BusKind::I2C, BusKind::UART};
    bool quiet = false;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--seconds") {
            seconds = std::atof(std::string(value()).c_str());
            if (!(seconds > 0))
                usage();
        } else if (a == "--seed") {
            seed = std::strtoull(std::string(value()).c_str(), nullptr, 0);
        } else if (a == "--bus") {
            const auto b = value();
            if (b == "transport")
                buses = {BusKind::Transport};
            else if (b == "i2c")
                buses = {BusKind::I2C};
            else if (b == "uart")
                buses = {BusKind::UART};
            else if (b != "all")
                usage();
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--trace") {
            trace = true;
        } else {
            usage();
        }
    }
    bool ok = true;
    for (const auto b : buses)
        ok = Soak(b, seconds, seed, quiet, trace).run() && ok;
    std::printf("%s\n", ok ? "soak: no violations" : "soak: VIOLATIONS");
    return ok ? 0 : 1;
}

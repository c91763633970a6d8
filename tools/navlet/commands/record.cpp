// SPDX-License-Identifier: MIT
// navlet record: every all-data reading, the calibration levels, the mode and
// configuration, the chip's identity and the failure counters, into an MCAP
// file that robotics viewers open and the virtual chip replays.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "commands.hpp"
#include "drain.hpp"
#include "exit_codes.hpp"
#include "levels.hpp"
#include "mcap_writer.hpp"
#include "navletrecording/topics.hpp"
#include "reading_window.hpp"
#include "record_messages.hpp"
#include "session.hpp"

namespace navlet::cli {

namespace {

namespace rec = navletrecording;
using Clock = std::chrono::steady_clock;

// One reading on its way from the asynchronous reader's callback, through the queue, to drain().
struct Reading {
    navletlib::BNO055::AllData data;
    std::int64_t stampNs = 0;  ///< CLOCK_MONOTONIC
};

using ReadingQueue = HandOver<Reading>;

std::int64_t clockNs(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits
    // whatever the size of time_t: 12 s and 5 ns give 12'000'000'005.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// On Linux the steady clock is CLOCK_MONOTONIC, so the result is on the same time scale as
// Reading::stampNs and can go through the same wall clock conversion.
std::int64_t monotonicNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The numbers the writer gave the channels; each out.write() names its channel by one of them.
struct Channels {
    std::uint16_t reading, transform, calibration, configuration, identity, diagnostics;
};

// Registers the six channels on the opened file, before the first message is written. They share
// one schema encoding and one message encoding and differ in topic, schema name and schema.
Channels addChannels(McapWriter& out) {
    const auto add = [&](const char* topic, const char* name, std::string_view schema) {
        return out.addChannel(topic, name, rec::kSchemaEncoding, schema, rec::kMessageEncoding);
    };
    Channels c{};
    c.reading = add(rec::kReadingTopic, rec::kReadingSchema, schema::kReading);
    c.transform = add(rec::kTransformTopic, rec::kTransformSchema, schema::kFrameTransform);
    c.calibration = add(rec::kCalibrationTopic, rec::kCalibrationSchema, schema::kCalibration);
    c.configuration =
        add(rec::kConfigurationTopic, rec::kConfigurationSchema, schema::kConfiguration);
    c.identity = add(rec::kIdentityTopic, rec::kIdentitySchema, schema::kIdentity);
    c.diagnostics = add(rec::kDiagnosticsTopic, rec::kDiagnosticsSchema, schema::kDiagnostics);
    return c;
}

// Decides whether the counters get a new message. A counter added to Diagnostics has to be
// compared here too, or a change in it alone goes unrecorded.
bool operator!=(const navletlib::Diagnostics& a, const navletlib::Diagnostics& b) {
    return a.write_failures != b.write_failures || a.read_failures != b.read_failures ||
           a.reconnect_attempts != b.reconnect_attempts ||
           a.unexpected_resets != b.unexpected_resets;
}

}  // namespace

int runRecord(const BusOptions& bus, const RecordOptions& options, Session& session) {
    // Ctrl-C ends a recording as planned, with a complete file.
    session.setInterruptedExit(kExitOk, "");
    Connection link(bus);
    if (const int rc = link.open(); rc != kExitOk)
        return rc;
    auto& device = link.device();
    // The file is replaced only once there is a chip to record.
    McapWriter out;
    out.giveUpWhen([&session] { return session.stopRequested(); });
    if (const std::string why = out.open(options.file, std::string("navlet ") + NAVLET_VERSION);
        !why.empty()) {
        complain("cannot write " + options.file + ": " + why);
        return kExitBadFile;
    }

    // Message times: the readings' monotonic stamps on the wall clock.
    const std::int64_t wallOffset = clockNs(CLOCK_REALTIME) - clockNs(CLOCK_MONOTONIC);
    // The offset is taken once, so a wall clock set during the recording does not make message
    // times jump. With the monotonic clock at 5 s and the wall clock at 1000 s it is 995 s, and a
    // stamp of 6 s becomes 1001 s.
    const auto wall = [wallOffset](std::int64_t monotonic) {
        return static_cast<std::uint64_t>(monotonic + wallOffset);
    };
    const Channels ch = addChannels(out);

    // What the readings will be taken in, read before the reader starts.
    const auto start = Clock::now();
    RecordedIdentity identity;
    identity.chip = device.getChipInfoNoexcept();
    identity.uniqueId = device.getUniqueIdNoexcept();
    identity.selfTest = device.getSelfTestResultNoexcept();
    identity.bus = link.describe();
    out.write(ch.identity, wall(monotonicNs(start)), identityMessage(identity));
    RecordedConfiguration config;
    config.mode = link.mode();
    config.modeName = modeName(link.mode());
    config.accel = device.getAccelConfigNoexcept();
    config.gyro = device.getGyroConfigNoexcept();
    config.mag = device.getMagConfigNoexcept();
    out.write(ch.configuration, wall(monotonicNs(start)), configurationMessage(config));

    // Declared before readerStop, and so destroyed after it: the reader's callback holds a
    // reference to the queue, which must outlive the reader.
    ReadingQueue queue;
    if (!device.startAsyncReadingTimed(
            options.rateHz, [&queue](const navletlib::BNO055::AllData& a, std::int64_t stampNs) {
                queue.push({a, stampNs});
            })) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%g", options.rateHz);
        complain(std::string("cannot start reading at ") + rate + " Hz");
        return kExitFailed;
    }
    // Stops the reader on every way out from here on, while the queue and the link still exist.
    struct ReaderStop {
        navletlib::BNO055& device;
        ~ReaderStop() { device.stopAsyncReading(); }
    } readerStop{device};
    // The levels and counters, read beside the reader; each change recorded.
    const LevelWatch levels(device, std::chrono::milliseconds(200));
    // What was last written of each kind; empty until the first message.
    std::optional<navletlib::CalibrationStatus> lastLevels;
    std::optional<navletlib::Diagnostics> lastDiagnostics;
    // Writes the levels and the counters, each only when changed, or regardless with `always`.
    // While no levels have been read there is no calibration message, and lastLevels stays empty,
    // so the first ones to arrive are written even without `always`.
    const auto recordStatus = [&](bool always) {
        const auto t = wall(monotonicNs(Clock::now()));
        const auto now = levels.latest();
        if (now && (always || !lastLevels || now->sys != lastLevels->sys ||
                    now->gyro != lastLevels->gyro || now->accel != lastLevels->accel ||
                    now->mag != lastLevels->mag)) {
            out.write(ch.calibration, t, calibrationMessage(*now));
            lastLevels = now;
        }
        const auto d = levels.diagnostics();
        if (always || !lastDiagnostics || d != *lastDiagnostics) {
            out.write(ch.diagnostics, t, diagnosticsMessage(d));
            lastDiagnostics = d;
        }
    };
    (void)levels.first(std::chrono::seconds(1));
    // The state at the beginning: the counters in any case, the levels if there are some by now.
    recordStatus(true);

    auto plan = DrainPlan::after(start, options.seconds, options.count);
    // The longer of 5 s and three reading periods, so that a slow rate is not taken for a stall:
    // at 100 Hz three periods are 0.03 s and 5 s holds, at 0.5 Hz they are 6 s and 6 s holds.
    plan.stallLimit = std::chrono::duration_cast<Clock::duration>(std::max(
        std::chrono::duration<double>(5.0), std::chrono::duration<double>(3.0 / options.rateHz)));
    std::uint64_t written = 0, unmatched = 0;
    auto lastSync = Clock::now();
    const DrainEnd end = drain(
        queue, session, plan, written,
        [&](const Reading& r) {
            // Without a window the values cannot be expressed as register contents. Such a reading
            // is skipped and counted apart, and the recording goes on.
            const auto window = outputWindow(r.data);
            if (!window) {
                ++unmatched;
                return Taken::LeftOut;
            }
            // Reading and transform carry the same time, so the two messages of one reading can be
            // matched.
            out.write(ch.reading, wall(r.stampNs), readingMessage(r.data, *window));
            out.write(ch.transform, wall(r.stampNs),
                      transformMessage(r.data.quat, wall(r.stampNs)));
            // One check after both writes is enough to end the recording when the writer has an
            // error.
            return out.error().empty() ? Taken::Counted : Taken::Failed;
        },
        [&] {
            // Changes of status are recorded here, apart from the readings, so they do not depend
            // on a reading being accepted.
            recordStatus(false);
            // A power loss keeps all but the last second.
            if (Clock::now() - lastSync >= std::chrono::seconds(1)) {
                out.sync();
                // Taken anew after the sync, so the time a slow disk needs does not count towards
                // the next second.
                lastSync = Clock::now();
            }
            return out.error().empty();
        });
    // Only noted here: the file is closed first, so that what was recorded before the stall is
    // kept, and the failure is reported afterwards.
    const bool stalled = end == DrainEnd::Stalled;
    {
        // The summary goes in even when a stop comes now.
        const Session::Critical finishing(session);
        // Catches a change since the last check; it has to come before close(), which ends the
        // file.
        recordStatus(false);
        if (const std::string why = out.close(); !why.empty()) {
            complain("cannot write " + options.file + ": " + why);
            return session.finished(kExitFailed);
        }
    }
    if (unmatched > 0)
        complain(std::to_string(unmatched) +
                 " readings left out: their values match no register contents");
    if (stalled) {
        complain("no readings for a while from " + link.describe() + link.problemSuffix());
        return session.finished(kExitFailed);
    }
    // A recording without a single reading is a failure, unless a stop was asked for before one
    // came.
    if (written == 0 && !session.stopRequested()) {
        complain("no readings from " + link.describe() + link.problemSuffix());
        return session.finished(kExitFailed);
    }
    std::fprintf(stderr, "navlet: %llu readings in %s (%llu bytes)\n",
                 static_cast<unsigned long long>(written), options.file.c_str(),
                 static_cast<unsigned long long>(out.bytesWritten()));
    // Readings dropped from the queue leave gaps in the file, so the exit code tells of them
    // although the file is complete in form.
    return session.finished(reportDropped(queue, "readings") ? kExitFailed : kExitOk);
}

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
// The subcommands of navlet. Each run function returns the exit code and
// prints its own one-line complaint on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus.hpp"
#include "output.hpp"
#include "session.hpp"

namespace navlet::cli {

enum class InfoFormat { Text, Json };
/// `selfTest`: run the chip's self-test and show that result, not the power-on one.
int runInfo(const BusOptions& bus, InfoFormat format = InfoFormat::Text, bool selfTest = false);

struct StreamOptions {
    double rateHz = 10;
    bool raw = false;
    std::optional<Format> format;  ///< default: table on a terminal, CSV otherwise
    std::uint64_t count = 0;       ///< 0: until stopped (64 bits on every target)
    double seconds = 0;            ///< 0: no time limit
    std::string irq;               ///< CHIP:LINE or a line name; empty: the polling reader
    double healthEvery = 0;        ///< seconds between health lines; 0: only at the end
};
int runStream(const BusOptions& bus, const StreamOptions& options, Session& session);

struct EventsOptions {
    std::string irq;         ///< CHIP:LINE or a line name; empty: see gpio
    std::int32_t gpio = -1;  ///< sysfs GPIO line; -1: none
    // Each unset when not asked for.
    std::optional<std::string> anyMotion;      ///< MG[,SAMPLES]
    std::optional<std::string> noMotion;       ///< MG[,S]
    std::optional<std::string> highG;          ///< MG[,MS]
    std::optional<std::string> gyroAnyMotion;  ///< DPS[,SAMPLES]
    std::optional<std::string> highRate;       ///< DPS[,MS]
    std::uint64_t count = 0;                   ///< 0: until stopped
    double seconds = 0;                        ///< 0: no time limit
};
int runEvents(const BusOptions& bus, const EventsOptions& options, Session& session);

struct RecordOptions {
    std::string file;
    double rateHz = 100;
    std::uint64_t count = 0;  ///< 0: until stopped
    double seconds = 0;       ///< 0: no time limit
};
/// Writes an MCAP file of the chip's readings (see record.cpp).
int runRecord(const BusOptions& bus, const RecordOptions& options, Session& session);

struct CalibrateOptions {
    std::string saveFile;       ///< empty: do not save
    double timeoutSeconds = 0;  ///< 0: wait until done or stopped
};
int runCalibrate(const BusOptions& bus, const CalibrateOptions& options, Session& session);

enum class OffsetsAction { Load, Save };
int runOffsets(const BusOptions& bus, OffsetsAction action, const std::string& file,
               Session& session);

struct SimOptions {
    std::string link;  ///< symbolic link to the terminal, empty for none
    std::string scenario = "tumbling";
    std::vector<std::string> faults;
    unsigned baud = 115200;              ///< 0: answer at once
    std::string calibration = "motion";  ///< the model of the calibration levels
    unsigned calibrationStepMs = 1000;
    unsigned charTimeoutMs = 30;  ///< the longest gap between two bytes of a request
    bool verbose = false;
    std::string log;                    ///< file for the transaction log, empty for none
    std::string replay;                 ///< a recording to replay, empty for none
    bool loop = false;                  ///< replay it again and again
    bool noNoise = false;               ///< outputs without the sensors' noise
    std::optional<std::uint64_t> seed;  ///< seed of the noise and the faults' draws
};
int runSim(const SimOptions& options, Session& session);

struct ViewOptions {
    std::string bind = "127.0.0.1";  ///< numeric address to listen on
    unsigned port = 8055;            ///< 0: any free port
};
int runView(const BusOptions& bus, const ViewOptions& options, Session& session);

}  // namespace navlet::cli

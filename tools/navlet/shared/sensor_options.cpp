// SPDX-License-Identifier: MIT
#include "sensor_options.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "numbers.hpp"

namespace navlet::cli {

namespace {

using namespace navletlib;

// The words of each field, in the order of the chip's codes: what the
// options take and what info prints.
const std::vector<std::string> kAccRange{"2g", "4g", "8g", "16g"};
// A word's position is its code, here and in the tables below, so "62.5" stands for code 3.
// Reordering or inserting a word changes both what an option writes and what info prints.
const std::vector<std::string> kAccBandwidth{"7.81", "15.63", "31.25", "62.5",
                                             "125",  "250",   "500",   "1000"};
const std::vector<std::string> kAccPower{"normal",  "suspend",     "low-power-1",
                                         "standby", "low-power-2", "deep-suspend"};
const std::vector<std::string> kGyrRange{"2000", "1000", "500", "250", "125"};
// The order follows the codes and not the size of the values: 64 and 32 come after 12, so choosing
// "64" stores code 6. Sorting this list would select the wrong bandwidths.
const std::vector<std::string> kGyrBandwidth{"523", "230", "116", "47", "23", "12", "64", "32"};
const std::vector<std::string> kGyrPower{"normal", "fast-power-up", "deep-suspend", "suspend",
                                         "advanced-power-save"};
const std::vector<std::string> kMagRate{"2", "6", "8", "10", "15", "20", "25", "30"};
const std::vector<std::string> kMagOperation{"low-power", "regular", "enhanced-regular",
                                             "high-accuracy"};
const std::vector<std::string> kMagPower{"normal", "sleep", "suspend", "force"};

/// The word of a code; a code the chip does not define as "code N".
template <typename Enum>
std::string word(const std::vector<std::string>& words, Enum value) {
    const auto code = static_cast<std::size_t>(value);
    // The bound check keeps an unexpected code from reading past the table. With the five
    // gyroscope ranges, code 4 prints "125" and code 5 prints "code 5".
    return code < words.size() ? words[code] : "code " + std::to_string(code);
}

/// An option whose words, in order, name the codes 0, 1, 2, ... of `Enum`.
template <typename Enum>
void addNamed(CLI::App& app, const std::string& name, std::optional<Enum>& target,
              std::vector<std::string> words, const std::string& description) {
    // The index of the matched word becomes the enum value, so "4g" is index 1 and stores code 1.
    // Until the option is given the target stays empty, which later marks the field as one to
    // leave alone.
    addChoice(
        app, name, std::move(words), [&target](std::size_t i) { target = static_cast<Enum>(i); },
        description)
        ->group("Sensor settings (in the non-fusion modes; fusion sets its own)");
}

/// `config` with the given fields replaced; true when any was given.
template <typename Config, typename Field, typename... Rest>
bool overlay(Config& config, Field Config::*member, const std::optional<Field>& given,
             const Rest&... rest) {
    bool any = false;
    if (given) {
        config.*member = *given;
        any = true;
    }
    // The arguments come in pairs of member pointer and optional, and each call takes one pair off
    // the front. The compile-time test ends the recursion, as there is no overlay for a config
    // without pairs.
    if constexpr (sizeof...(Rest) > 0) {
        // The recursive call stands to the left of || on purpose. With any first, a given field
        // would short-circuit the rest, and a range and a power mode given together would store
        // only the range.
        any = overlay(config, rest...) || any;
    }
    return any;
}

/// Read the sensor's settings, lay the given fields over them, write them.
template <typename Config, typename Get, typename Set, typename... Fields>
std::string apply(const char* sensor, Get get, Set set, const Fields&... fields) {
    // A trial run on a throwaway config tells whether any field was given. If none was, the
    // function returns before it calls get or set, so that sensor is neither read nor written.
    Config probe{};
    if (!overlay(probe, fields...))
        return {};
    // The config is passed to set as a whole, so the current one is read first; otherwise the
    // fields not given would be overwritten with defaults. When the read fails nothing is written.
    const std::optional<Config> held = get();
    if (!held)
        return std::string("cannot read the ") + sensor + " settings";
    Config config = *held;
    overlay(config, fields...);
    set(config);
    return {};
}

}  // namespace

// The word tables passed here are the same ones sensorSettingsLines prints from, so a setting
// shown by its word can be typed back as an option. The options are held by reference and must
// outlive the parsing of the command.
void addSensorOptions(CLI::App& command, SensorOptions& o) {
    addNamed(command, "--accel-range", o.accelRange, kAccRange, "accelerometer range");
    addNamed(command, "--accel-bandwidth", o.accelBandwidth, kAccBandwidth,
             "accelerometer bandwidth in Hz");
    addNamed(command, "--accel-power", o.accelPower, kAccPower, "accelerometer power mode");
    addNamed(command, "--gyro-range", o.gyroRange, kGyrRange, "gyroscope range in degrees/s");
    addNamed(command, "--gyro-bandwidth", o.gyroBandwidth, kGyrBandwidth,
             "gyroscope bandwidth in Hz");
    addNamed(command, "--gyro-power", o.gyroPower, kGyrPower, "gyroscope power mode");
    addNamed(command, "--mag-rate", o.magRate, kMagRate, "magnetometer data rate in Hz");
    addNamed(command, "--mag-operation", o.magOperation, kMagOperation,
             "magnetometer operation mode");
    addNamed(command, "--mag-power", o.magPower, kMagPower, "magnetometer power mode");
}

std::string sensorSettingsLines(BNO055& device, int& failed) {
    std::string out;
    const auto line = [&out](const char* name, const std::string& text) {
        // Room for the name padded to 12 characters, a blank and the terminator, so the text of
        // each line starts in the same column.
        char head[16];
        std::snprintf(head, sizeof head, "%-12s ", name);
        out += head + text + "\n";
    };
    // The three reads are independent: one that fails gives an "unreadable" line and adds one to
    // the count, and the next sensor is still read. The count is added to and never reset, so the
    // caller sets its starting value.
    if (const auto a = device.getAccelConfigNoexcept()) {
        line("accel", "range " + word(kAccRange, a->range) + ", bandwidth " +
                          word(kAccBandwidth, a->bandwidth) + " Hz, power " +
                          word(kAccPower, a->power_mode));
    } else {
        line("accel", "unreadable");
        ++failed;
    }
    if (const auto g = device.getGyroConfigNoexcept()) {
        line("gyro", "range " + word(kGyrRange, g->range) + " dps, bandwidth " +
                         word(kGyrBandwidth, g->bandwidth) + " Hz, power " +
                         word(kGyrPower, g->power_mode));
    } else {
        line("gyro", "unreadable");
        ++failed;
    }
    if (const auto m = device.getMagConfigNoexcept()) {
        line("mag", "rate " + word(kMagRate, m->data_rate) + " Hz, " +
                        word(kMagOperation, m->operation_mode) + ", power " +
                        word(kMagPower, m->power_mode));
    } else {
        line("mag", "unreadable");
        ++failed;
    }
    return out;
}

std::string applySensorOptions(BNO055& device, const SensorOptions& o) {
    // Config is named explicitly because it cannot be deduced from the lambdas; the other template
    // arguments follow from the call. Each member pointer must be followed directly by the
    // optional that belongs to it.
    std::string why = apply<AccelConfig>(
        "accelerometer", [&device] { return device.getAccelConfigNoexcept(); },
        [&device](const AccelConfig& c) { device.setAccelConfig(c); }, &AccelConfig::range,
        o.accelRange, &AccelConfig::bandwidth, o.accelBandwidth, &AccelConfig::power_mode,
        o.accelPower);
    // An empty text also means that nothing was given for the sensor before, so the chain goes on
    // in that case too. The first failed read ends it: if the gyroscope cannot be read,
    // accelerometer settings already written stay in place and the magnetometer is not touched.
    if (why.empty()) {
        why = apply<GyroConfig>(
            "gyroscope", [&device] { return device.getGyroConfigNoexcept(); },
            [&device](const GyroConfig& c) { device.setGyroConfig(c); }, &GyroConfig::range,
            o.gyroRange, &GyroConfig::bandwidth, o.gyroBandwidth, &GyroConfig::power_mode,
            o.gyroPower);
    }
    if (why.empty()) {
        why = apply<MagConfig>(
            "magnetometer", [&device] { return device.getMagConfigNoexcept(); },
            [&device](const MagConfig& c) { device.setMagConfig(c); }, &MagConfig::data_rate,
            o.magRate, &MagConfig::operation_mode, o.magOperation, &MagConfig::power_mode,
            o.magPower);
    }
    return why;
}

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
#include "health_report.hpp"

#include <cstdio>

#include "numbers.hpp"

namespace navlet::cli {

namespace {

using navletlib::SelfTestResult;

/// "accel, gyro": the parts whose flag equals `passed`.
std::string parts(const SelfTestResult& r, bool passed) {
    // Called with true for the parts that passed and with false for those that failed. The order
    // is fixed, and the result is empty when no flag matches.
    std::string out;
    const std::pair<bool, const char*> all[] = {
        {r.accel, "accel"}, {r.mag, "mag"}, {r.gyro, "gyro"}, {r.mcu, "mcu"}};
    for (const auto& [flag, name] : all) {
        if (flag != passed)
            continue;
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

template <typename T>
std::string jsonOrNull(const std::optional<T>& value, std::string (*json)(const T&)) {
    // The converter runs only on a value that is present, so the functions passed in need no case
    // for a failed read.
    return value ? json(*value) : "null";
}

std::string chipJson(const navletlib::ChipInfo& c) {
    // The identifiers are JSON numbers in decimal, while the text lines show them in hexadecimal:
    // 0xA0 appears here as 160.
    return "{\"chip_id\": " + std::to_string(c.chip_id) +
           ", \"accel_id\": " + std::to_string(c.accel_id) +
           ", \"mag_id\": " + std::to_string(c.mag_id) +
           ", \"gyro_id\": " + std::to_string(c.gyro_id) +
           ", \"sw_revision\": " + std::to_string(c.sw_revision) +
           ", \"bootloader_revision\": " + std::to_string(c.bootloader_revision) + "}";
}

std::string selfTestJson(const SelfTestResult& r) {
    // Returns a std::string rather than a literal so that the pieces below can be joined with +.
    const auto b = [](bool v) { return v ? std::string("true") : std::string("false"); };
    return "{\"accel\": " + b(r.accel) + ", \"mag\": " + b(r.mag) + ", \"gyro\": " + b(r.gyro) +
           ", \"mcu\": " + b(r.mcu) + ", \"passed\": " + b(r.allPassed()) + "}";
}

template <typename Enum>
std::string codeJson(const Enum& e) {
    // The names are fixed English phrases without quotes or backslashes.
    return "{\"code\": " + std::to_string(static_cast<unsigned>(e)) + ", \"name\": \"" +
           std::string(navletlib::toString(e)) + "\"}";
}

std::string idJson(const navletlib::UniqueId& id) {
    return "\"" + hexId(id) + "\"";
}

}  // namespace

int HealthReport::failed() const noexcept {
    // An empty optional counts as 1, so the sum runs from 0 to 5. A new read has to be added here
    // and in kReads together.
    return !chip + !selfTest + !status + !error + !uniqueId;
}

HealthReport readHealth(navletlib::BNO055& device, bool runSelfTest) {
    HealthReport r;
    // None of these calls throws, so one failed read does not keep the later ones from being
    // tried.
    r.chip = device.getChipInfoNoexcept();
    r.selfTestRunNow = runSelfTest;
    // Comes before the status and error reads, so with `runSelfTest` those two are taken after the
    // self-test.
    r.selfTest = runSelfTest ? device.runSelfTestNoexcept() : device.getSelfTestResultNoexcept();
    r.status = device.getSystemStatusNoexcept();
    r.error = device.getSystemErrorNoexcept();
    r.uniqueId = device.getUniqueIdNoexcept();
    return r;
}

std::string hexId(const navletlib::UniqueId& id) {
    std::string out;
    char byte[3];
    for (const auto b : id) {
        // The zero padding keeps two digits for each byte: 0x0a gives "0a", not "a", so the
        // positions in the text stay fixed.
        std::snprintf(byte, sizeof byte, "%02x", unsigned{b});
        out += byte;
    }
    return out;
}

std::string healthLines(const HealthReport& r) {
    std::string out;
    const auto line = [&out](const char* label, const std::string& text) {
        // The label is padded to 12 characters and followed by a space, which with the terminator
        // takes 14 of the 16 bytes. A much longer label would be cut.
        char head[16];
        std::snprintf(head, sizeof head, "%-12s ", label);
        out += head + text + "\n";
    };
    if (const auto& c = r.chip) {
        line("identity", "chip " + hexByte(c->chip_id) + "  accel " + hexByte(c->accel_id) +
                             "  mag " + hexByte(c->mag_id) + "  gyro " + hexByte(c->gyro_id));
        char firmware[48];
        std::snprintf(firmware, sizeof firmware, "software 0x%04X  bootloader ",
                      unsigned{c->sw_revision});
        line("firmware", firmware + hexByte(c->bootloader_revision));
    } else {
        // Identity and firmware come from the same read, so they are lost together.
        line("identity", "unreadable");
        line("firmware", "unreadable");
    }
    if (const auto& t = r.selfTest) {
        const std::string when = r.selfTestRunNow ? ", run now" : ", at power-on";
        const std::string passed = parts(*t, true);
        if (t->allPassed()) {
            line("self-test", "passed (" + passed + ")" + when);
        } else {
            // With only the magnetometer failing in a fresh run this reads "FAILED: mag (passed:
            // accel, gyro, mcu), run now". The bracket is left out when no part passed.
            line("self-test", "FAILED: " + parts(*t, false) +
                                  (passed.empty() ? "" : " (passed: " + passed + ")") + when);
        }
    } else {
        line("self-test", "unreadable");
    }
    // Generic, so that the status and the error enums share one layout: the name, then the numeric
    // code in brackets.
    const auto named = [](auto code) {
        return std::string(navletlib::toString(code)) + " (" +
               std::to_string(static_cast<unsigned>(code)) + ")";
    };
    line("status", r.status ? named(*r.status) : "unreadable");
    line("error", r.error ? named(*r.error) : "unreadable");
    line("unique id", r.uniqueId ? hexId(*r.uniqueId) : "unreadable");
    return out;
}

std::string healthJsonMembers(const HealthReport& r) {
    // The self_test_run_now member is a plain flag and never null: when a requested self-test
    // fails to give a result, it is true beside a null self_test.
    return "\"identity\": " + jsonOrNull(r.chip, &chipJson) +
           ", \"self_test\": " + jsonOrNull(r.selfTest, &selfTestJson) +
           ", \"self_test_run_now\": " + (r.selfTestRunNow ? "true" : "false") +
           ", \"system_status\": " + jsonOrNull(r.status, &codeJson<navletlib::SystemStatus>) +
           ", \"system_error\": " + jsonOrNull(r.error, &codeJson<navletlib::SystemError>) +
           ", \"unique_id\": " + jsonOrNull(r.uniqueId, &idJson);
}

}  // namespace navlet::cli

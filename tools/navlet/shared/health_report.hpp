// SPDX-License-Identifier: MIT
// navlet info's identity and health part: what the chip says about itself,
// read once, then printed as text lines or as JSON members.
#pragma once

#include <optional>
#include <string>

#include "navletlib/bno055.hpp"

namespace navlet::cli {

struct HealthReport {
    std::optional<navletlib::ChipInfo> chip;
    std::optional<navletlib::SelfTestResult> selfTest;
    std::optional<navletlib::SystemStatus> status;
    std::optional<navletlib::SystemError> error;
    std::optional<navletlib::UniqueId> uniqueId;
    bool selfTestRunNow = false;  ///< selfTest comes from a self-test run for this report

    static constexpr int kReads = 5;
    /// How many of the reads failed.
    int failed() const noexcept;
};

/// One read each; a failed read leaves its field empty. With `runSelfTest`
/// the chip runs its self-test first and that result is reported instead of
/// the power-on one.
HealthReport readHealth(navletlib::BNO055& device, bool runSelfTest = false);

/// The text lines, in navlet info's layout ("identity", "firmware",
/// "self-test", "status", "error", "unique id"), each ending in a newline.
std::string healthLines(const HealthReport& report);

/// The JSON members (`"identity": {...}, ...`, no braces around them); null
/// for a failed read.
std::string healthJsonMembers(const HealthReport& report);

/// The 16 bytes as 32 lower-case hexadecimal digits.
std::string hexId(const navletlib::UniqueId& id);

}  // namespace navlet::cli

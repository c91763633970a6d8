// SPDX-License-Identifier: MIT
#include "numbers.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace navlet::cli {

namespace {

// Turns the text of command-line options into checked values and hands CLI11 the messages for text
// it refuses. The parse functions return an empty optional unless the whole text fits. Every
// option added here goes through addChecked, which pairs a check with a store step: the check
// parses the text and words the refusal, then the store step parses the same text again and writes
// the caller's variable. That variable is held by reference, so it must outlive the parsing of the
// app.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Six significant digits without trailing zeros, so a limit of 0.001 prints as "0.001" and 1e9 as
// "1e+09".
std::string shown(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

}  // namespace

std::optional<double> parseReal(std::string_view text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so reaching the end is what proves
    // the whole text was a number: "20ms" leaves ptr at the "m" and is refused. A value too large
    // for a double, such as "1e999", comes back as an error in ec.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parseWhole(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    // Reading into an unsigned type makes from_chars refuse a leading minus sign, so "-1" fails
    // instead of wrapping round to a huge value.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> parseI2cAddress(std::string_view text) {
    std::uint64_t value = 0;
    int base = 10;
    // The prefix is cut off here because from_chars does not accept "0x" itself. A bare "0x" is
    // too short for this branch and is refused by the next one, while a single "0" passes both and
    // is read as decimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && text[0] == '0') {
        return std::nullopt;  // octal or decimal? Neither is guessed.
    }
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // The range test comes before the narrowing cast below, so "0x128" is refused and not cut down
    // to 0x28.
    if (text.empty() || ec != std::errc() || ptr != end || value > 0x7F)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

namespace {

/// An option whose text `problem` checks (empty: fine) before `assign`
/// stores it.
template <typename Assign>
CLI::Option* addChecked(CLI::App& app, const std::string& name, const std::string& description,
                        const std::string& typeName,
                        std::function<std::string(const std::string&)> problem, Assign assign) {
    auto* option = app.add_option_function<std::string>(name, assign, description);
    // CLI11 takes an empty result as valid and a non-empty one as the error to show. The validator
    // runs before the option's callback, so assign sees only text that passed.
    option->check(CLI::Validator([problem](std::string& text) { return problem(text); }, typeName));
    return option;
}

std::function<std::string(const std::string&)> wholeProblem(std::uint64_t min, std::uint64_t max) {
    // The limits are captured by value because the returned function runs during parsing, long
    // after this call has ended. With limits 1 and 10, "0" gives "0 is less than 1" and "11" gives
    // "11 is more than 10".
    return [min, max](const std::string& text) -> std::string {
        const auto value = parseWhole(text);
        if (!value)
            return quoted(text) + " is not a whole number";
        if (*value < min)
            return text + " is less than " + std::to_string(min);
        if (*value > max)
            return text + " is more than " + std::to_string(max);
        return {};
    };
}

}  // namespace

CLI::Option* addI2cAddressOption(CLI::App& app, std::uint8_t& target) {
    return addChecked(
        app, "--address", "chip address on I2C: 0x28, or 0x29 with the address pin high", "ADDR",
        [](const std::string& text) -> std::string {
            const auto value = parseI2cAddress(text);
            // An empty optional equals no value, so malformed text falls through to the same
            // message as a wrong address. The comparison is by number, which is why "40" is
            // accepted as 0x28.
            if (value == 0x28 || value == 0x29)
                return {};
            return quoted(text) + " is not a BNO055 address (0x28 or 0x29)";
        },
        [&target](const std::string& text) { target = parseI2cAddress(text).value_or(target); });
}

CLI::Option* addReal(CLI::App& app, const std::string& name, double& target, double min, double max,
                     const std::string& description) {
    return addChecked(
        app, name, description, "NUMBER",
        [min, max](const std::string& text) -> std::string {
            const auto value = parseReal(text);
            if (!value)
                return quoted(text) + " is not a number";
            if (*value < min)
                return text + " is less than " + shown(min);
            if (*value > max)
                return text + " is more than " + shown(max);
            return {};
        },
        [&target](const std::string& text) { target = parseReal(text).value_or(target); });
}

CLI::Option* addWhole(CLI::App& app, const std::string& name, std::uint64_t& target,
                      std::uint64_t min, std::uint64_t max, const std::string& description) {
    return addChecked(
        app, name, description, "N", wholeProblem(min, max),
        [&target](const std::string& text) { target = parseWhole(text).value_or(target); });
}

CLI::Option* addWhole(CLI::App& app, const std::string& name, unsigned& target, unsigned min,
                      unsigned max, const std::string& description) {
    return addChecked(app, name, description, "N", wholeProblem(min, max),
                      [&target](const std::string& text) {
                          // The cast loses nothing: the check has already held the value to max,
                          // which is itself an unsigned int.
                          target = static_cast<unsigned>(parseWhole(text).value_or(target));
                      });
}

CLI::Option* addWholeOf(CLI::App& app, const std::string& name, unsigned& target,
                        std::initializer_list<unsigned> allowed, const std::string& description) {
    // An initializer_list does not own its elements, and they may be gone once the call ends. The
    // check runs later, so it needs this copy.
    std::vector<unsigned> values(allowed);
    std::string list;
    for (unsigned v : values)
        list += (list.empty() ? "" : ", ") + std::to_string(v);
    return addChecked(
        app, name, description, "{" + list + "}",
        [values, list](const std::string& text) -> std::string {
            const auto value = parseWhole(text);
            for (unsigned v : values) {
                // Compared as numbers, so "02" matches an allowed 2; addChoice, in contrast,
                // compares the text itself.
                if (value && *value == v)
                    return {};
            }
            return text + " is not one of " + list;
        },
        [&target](const std::string& text) {
            target = static_cast<unsigned>(parseWhole(text).value_or(target));
        });
}

CLI::Option* addChoice(CLI::App& app, const std::string& name, std::vector<std::string> names,
                       std::function<void(std::size_t)> assign, const std::string& description) {
    std::string list;
    for (const auto& n : names)
        list += (list.empty() ? "" : ", ") + n;
    // Both the check and the store step use this one lookup, so they cannot disagree about which
    // word was meant. It holds its own copy of the names, and the match is exact: with "125" in
    // the list, "125.0" is refused.
    const auto indexOf = [names](const std::string& text) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text)
                return i;
        }
        return std::nullopt;
    };
    return addChecked(
        app, name, description, "{" + list + "}",
        [indexOf, list](const std::string& text) -> std::string {
            return indexOf(text) ? std::string() : quoted(text) + " is not one of " + list;
        },
        [indexOf, assign = std::move(assign)](const std::string& text) {
            if (const auto i = indexOf(text))
                assign(*i);
        });
}

CLI::Validator numericAddressCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Large enough for either family, 16 bytes for IPv6 and 4 for IPv4. The converted
            // bytes are dropped; only whether the text converts matters.
            unsigned char address[sizeof(in6_addr)];
            if (::inet_pton(AF_INET, text.c_str(), address) == 1 ||
                ::inet_pton(AF_INET6, text.c_str(), address) == 1)
                return {};
            return "'" + text + "' is not a numeric IPv4 or IPv6 address";
        },
        "ADDR");
}

std::string hexByte(unsigned value) {
    char text[8];
    // Only the low byte is printed, so 0x128 gives "0x28" and the text always fits the buffer.
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

}  // namespace navlet::cli

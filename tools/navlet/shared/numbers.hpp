// SPDX-License-Identifier: MIT
// Numbers on the command line, parsed strictly: the whole text is one number
// of the kind asked for, or the option is refused with a line naming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace navlet::cli {

/// A finite decimal number ("0.5", "20", "1e3"); no sign but '-', no
/// blanks, no "nan" or "inf".
std::optional<double> parseReal(std::string_view text);
/// A whole number in decimal digits only ("010" is ten).
std::optional<std::uint64_t> parseWhole(std::string_view text);
/// A 7-bit I2C address: hexadecimal with 0x ("0x28") or decimal without a
/// leading zero ("40").
std::optional<std::uint8_t> parseI2cAddress(std::string_view text);

/// A byte as the program prints it: "0x28".
std::string hexByte(unsigned value);

/// Limits of a duration in seconds on the command line: a millisecond to
/// about 30 years (a deadline that far ahead still fits the clock).
inline constexpr double kShortestSeconds = 0.001;
inline constexpr double kLongestSeconds = 1e9;

/// Adds --address, a BNO055's I2C address: 0x28 or 0x29 (or 40, 41).
CLI::Option* addI2cAddressOption(CLI::App& app, std::uint8_t& target);

/// Adds an option taking a real number in [min, max].
CLI::Option* addReal(CLI::App& app, const std::string& name, double& target, double min, double max,
                     const std::string& description);
/// Adds an option taking a whole number in [min, max].
CLI::Option* addWhole(CLI::App& app, const std::string& name, std::uint64_t& target,
                      std::uint64_t min, std::uint64_t max, const std::string& description);
/// As above, into an unsigned int (max at most its range).
CLI::Option* addWhole(CLI::App& app, const std::string& name, unsigned& target, unsigned min,
                      unsigned max, const std::string& description);
/// Refuses an address that is not a numeric IPv4 or IPv6 address.
CLI::Validator numericAddressCheck();

/// Adds an option taking one of `allowed`, in decimal.
CLI::Option* addWholeOf(CLI::App& app, const std::string& name, unsigned& target,
                        std::initializer_list<unsigned> allowed, const std::string& description);

/// Adds an option taking exactly one of `names` (a closed list of words or
/// numbers as the user writes them); `assign` receives the index of the one
/// given.
CLI::Option* addChoice(CLI::App& app, const std::string& name, std::vector<std::string> names,
                       std::function<void(std::size_t)> assign, const std::string& description);

}  // namespace navlet::cli

// SPDX-License-Identifier: MIT
// The link's health in numbers (BNO055::getLinkHealth) as navlet prints it:
// text lines for info and stream, JSON members for info --json and view.
#pragma once

#include <string>

#include "navletlib/types.hpp"

namespace navlet::cli {

/// The text lines ("link", "refused", and a reader's "pace" when it ran),
/// each ending in a newline, in navlet info's layout.
std::string linkLines(const navletlib::LinkHealth& health);

/// One line for watching it as it goes: transactions, retries, refused,
/// freezes, reconnections and the all-data reader's pace.
std::string linkSummary(const navletlib::LinkHealth& health);

/// The JSON member `"link": {...}` (no braces around it).
std::string linkJsonMember(const navletlib::LinkHealth& health);

}  // namespace navlet::cli

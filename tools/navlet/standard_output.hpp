// Standard output with every write checked: a full disk, a closed pipe or a
// reader that went away end the program with a line saying so, instead of
// output that silently goes missing.
#pragma once

#include <string>
#include <string_view>

namespace navlet::cli {

/// Writes all of `text` to standard output, waiting while a non-blocking
/// output is full. The reason on failure, empty on success.
std::string writeStdout(std::string_view text);

/// Flushes what stdio holds for standard output. False, after a one-line
/// complaint, when anything written through stdio was lost.
bool flushStdout();

}  // namespace navlet::cli

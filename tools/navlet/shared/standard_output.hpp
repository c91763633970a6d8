// SPDX-License-Identifier: MIT
// Standard output with every write checked: a full disk or a closed
// descriptor ends the program with a line saying so, instead of output that
// silently goes missing. A reader that went away (`navlet stream | head`)
// is a normal end, as for other Unix tools.
#pragma once

#include <string>
#include <string_view>

namespace navlet::cli {

/// Makes descriptors 0, 1 and 2 valid before anything else is opened, so
/// that no device or socket becomes standard output by chance. A closed
/// standard input reads as empty; a closed standard output or error is
/// taken by a descriptor that refuses writes (EBADF), so that output written
/// to it still fails as it would have. False when none could be opened.
bool secureStandardDescriptors();

/// Why writing standard output failed; false when it did not.
struct OutputError {
    int error = 0;  ///< errno of the failed write, 0 when all went out
    explicit operator bool() const noexcept { return error != 0; }
    /// The reader closed its end of the pipe.
    bool readerGone() const noexcept;
};

/// Writes all of `text` to standard output, waiting while a non-blocking
/// output is full.
OutputError writeStdout(std::string_view text);

/// Flushes what stdio holds for standard output.
OutputError flushStdout();

/// The exit code after output ended with `e`: 0 when all went out or its
/// reader went away; otherwise 1, after a one-line complaint.
int outputExit(OutputError e);

/// Whether standard output is a terminal that understands cursor movement
/// (not one with TERM=dumb or no TERM at all).
bool cursorTerminal();

}  // namespace navlet::cli

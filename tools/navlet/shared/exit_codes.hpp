// SPDX-License-Identifier: MIT
// Exit codes of the navlet program, shared by every subcommand.
#pragma once

namespace navlet::cli {

inline constexpr int kExitOk = 0;             ///< done
inline constexpr int kExitFailed = 1;         ///< the chip answered, but the operation failed
inline constexpr int kExitUsage = 2;          ///< bad command line
inline constexpr int kExitNoDevice = 3;       ///< the bus is missing or no chip answers on it
inline constexpr int kExitBadFile = 4;        ///< an input file is missing, unreadable or malformed
inline constexpr int kExitInterrupted = 130;  ///< stopped by a signal before it was done

}  // namespace navlet::cli

// SIGINT and SIGTERM as a stop request that the command loops poll.
#pragma once

namespace navlet::cli {

/// While alive, SIGINT and SIGTERM set a flag instead of ending the process;
/// the previous dispositions come back on destruction. One at a time.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// True once a signal arrived.
    bool requested() const noexcept;
};

} // namespace navlet::cli

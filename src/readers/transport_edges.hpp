// SPDX-License-Identifier: MIT
// The edges of a Transport's interrupt source, as the INT-line readers wait
// on them.
#pragma once

#include <chrono>
#include <exception>
#include <string>

#include "navletlib/transport.hpp"
#include "readers/edge_source.hpp"
#include "readers/timestamp.hpp"

namespace navletlib::readers {

// Turns the outcome of one Transport interrupt wait into an Edge. A loss, whether returned as a
// result or thrown as a std::exception, stores its text before the Lost edge is returned, so
// lostReason() is read after one.
class TransportEdges final : public EdgeSource {
public:
    explicit TransportEdges(Transport& transport) noexcept : transport_(transport) {}

    Edge waitForEdge(int timeoutMs) override {
        using Result = Transport::InterruptWait::Result;
        Transport::InterruptWait wait;
        try {
            wait = transport_.waitForInterrupt(std::chrono::milliseconds(timeoutMs));
        } catch (const std::exception& e) {
            reason_ = std::string("the Transport's interrupt source failed: ") + e.what();
            return {Edge::Kind::Lost, 0};
        }
        switch (wait.result) {
            case Result::Edge:
                // A zero stamp counts as none given and is replaced by the time just after the
                // wait returned; a stamp of 5000 passes unchanged.
                return {Edge::Kind::Seen,
                        wait.timestampNs != 0 ? wait.timestampNs : monotonicNanoseconds()};
            case Result::TimedOut:
                return {};
            case Result::Unsupported:
            case Result::Failed:
                break;
        }
        reason_ = "the Transport's interrupt source failed";
        return {Edge::Kind::Lost, 0};
    }

    std::string lostReason() const override { return reason_; }

private:
    // Not owned: the Transport must outlive this object.
    Transport& transport_;
    // Empty until the first loss; a later edge or time-out does not clear it.
    std::string reason_;
};

}  // namespace navletlib::readers

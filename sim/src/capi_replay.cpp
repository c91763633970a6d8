// SPDX-License-Identifier: MIT
// The C interface of replaying a recording on the virtual chip.
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "capi_internal.hpp"
#include "navletsim/recording.hpp"

using namespace navletsim;

namespace {

// Writes the reason for a failure into the caller's buffer, cut to fit; a null or zero-length
// buffer means the caller does not want it.
void tell(char* why, std::size_t len, const char* text) noexcept {
    if (why == nullptr || len == 0)
        return;
    std::strncpy(why, text, len - 1);
    // strncpy adds no terminator when the text fills the space. With a len of 4, "no path" is
    // stored as "no " and this zero. Shorter text is padded with zeros up to len - 1, so len must
    // not exceed the real buffer.
    why[len - 1] = '\0';
}

// Turns every exception into a null result with the reason in `why`; on success `why` is not
// written.
std::shared_ptr<const Recording> load(const char* path, char* why, std::size_t len) noexcept {
    try {
        return std::make_shared<const Recording>(loadRecording(path));
    } catch (const std::exception& e) {
        tell(why, len, e.what());
    } catch (...) {
        tell(why, len, "cannot read the recording");
    }
    return nullptr;
}

}  // namespace

extern "C" {

navletsim_chip* navletsim_chip_create_replay(const char* path, int loop, char* why, size_t whyLen) {
    if (path == nullptr) {
        tell(why, whyLen, "no path");
        return nullptr;
    }
    // The recording is read before a chip is made, so a bad file costs no chip.
    auto recording = load(path, why, whyLen);
    if (!recording)
        return nullptr;
    try {
        auto* c = new navletsim_chip{std::make_shared<VirtualChip>()};
        c->chip->setReplay(std::move(recording), loop != 0);
        return c;
    } catch (...) {
        tell(why, whyLen, "out of memory");
        return nullptr;
    }
}

int navletsim_chip_set_replay(navletsim_chip* c, const char* path, int loop, char* why,
                              size_t whyLen) {
    // A bad handle returns -1 without a reason in `why`.
    if (c == nullptr || !c->chip)
        return -1;
    std::shared_ptr<const Recording> recording;
    // A null path is accepted here, unlike in navletsim_chip_create_replay: the chip is given an
    // empty recording pointer. A file that cannot be loaded returns before setReplay, so the chip
    // keeps what it was serving.
    if (path != nullptr) {
        recording = load(path, why, whyLen);
        if (!recording)
            return -1;
    }
    try {
        c->chip->setReplay(std::move(recording), loop != 0);
        return 0;
    } catch (...) {
        tell(why, whyLen, "out of memory");
        return -1;
    }
}

int navletsim_chip_replay_ended(navletsim_chip* c) {
    if (c == nullptr || !c->chip)
        return -1;
    return c->chip->replayEnded() ? 1 : 0;
}

}  // extern "C"

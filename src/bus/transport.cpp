#include "navletlib/transport.hpp"

namespace navletlib {

Transport::~Transport() = default;

std::string_view Transport::name() const noexcept {
    return "transport";
}

}  // namespace navletlib

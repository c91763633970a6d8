// SPDX-License-Identifier: MIT
// Names for the cases of parameterised tests, so that each case reports and
// filters on its own.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace support {

/// For INSTANTIATE_TEST_SUITE_P over cases that carry their own `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

}  // namespace support

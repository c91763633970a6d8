// SPDX-License-Identifier: MIT
// The C interface's error boundary: what each result policy gives for each
// kind of exception, and that a missing argument stops a call before it
// reaches the device.
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "capi/boundary.hpp"
#include "cases.hpp"
#include "navlet.h"

namespace {

using navletcapi::guarded;
using navletcapi::onDevice;
using navletcapi::ReportsNothing;
using navletcapi::ReportsResult;
using navletcapi::ReportsSuccess;
using navletcapi::ReportsValueOr;

// One row of the exception table. Only the ReportsResult outcome varies by exception, so it alone
// has a field; the other policies must give the same fallback for every row.
struct ThrowCase {
    std::string_view name;
    std::function<void()> raise;
    bno055_result result;
};

class Boundary : public ::testing::TestWithParam<ThrowCase> {};

// The first three bodies end in a success value (BNO055_OK, true, 12) that differs from the
// expected one, so a raise that returned normally would fail the test.
TEST_P(Boundary, EveryPolicyTurnsTheExceptionIntoItsResult) {
    const ThrowCase& c = GetParam();
    EXPECT_EQ(guarded<ReportsResult>([&] {
                  c.raise();
                  return BNO055_OK;
              }),
              c.result);
    EXPECT_FALSE(guarded<ReportsSuccess>([&] {
        c.raise();
        return true;
    }));
    // The outer parentheses keep the comma in ReportsValueOr<int, 0> from splitting the macro's
    // arguments.
    EXPECT_EQ((guarded<ReportsValueOr<int, 0>>([&] {
                  c.raise();
                  return 12;
              })),
              0);
    // Nothing to compare here: an exception that escaped would itself fail the test.
    guarded<ReportsNothing>([&] { c.raise(); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Boundary,
    ::testing::Values(
        ThrowCase{"refusedValue", [] { throw std::invalid_argument("range 9"); },
                  BNO055_ERROR_OUT_OF_RANGE},
        ThrowCase{"chipSilent", [] { throw navletlib::IMUError("Failed to get OPR_MODE"); },
                  BNO055_ERROR_IO},
        ThrowCase{"outOfMemory", [] { throw std::bad_alloc(); }, BNO055_ERROR_FAILED},
        ThrowCase{"noThread",
                  [] {
                      throw std::system_error(
                          std::make_error_code(std::errc::resource_unavailable_try_again));
                  },
                  BNO055_ERROR_FAILED},
        ThrowCase{"otherLogicError", [] { throw std::out_of_range("index"); }, BNO055_ERROR_FAILED},
        ThrowCase{"notAnException", [] { throw 7; }, BNO055_ERROR_FAILED}),
    support::CaseName{});

TEST(Boundary, AMissingArgumentStopsTheCallBeforeTheDevice) {
    // The deleter frees the handle on every exit, including the early return of a failed
    // ASSERT_NE.
    const std::unique_ptr<bno055_device, void (*)(bno055_handle)> handle(
        bno055_create_i2c(0x28, "/dev/navlet-boundary-test-unused"), bno055_destroy);
    ASSERT_NE(handle, nullptr);
    int calls = 0;
    const auto call = [&](navletlib::BNO055&) {
        ++calls;
        return BNO055_OK;
    };
    int out = 0;
    const char* path = "present";
    EXPECT_EQ(onDevice<ReportsResult>(nullptr, call, &out), BNO055_ERROR_NULL_ARGUMENT);
    // The casts give the null a concrete pointer type. The null comes last here and first in the
    // next check, so both positions are covered.
    EXPECT_EQ(onDevice<ReportsResult>(handle.get(), call, &out, static_cast<const char*>(nullptr)),
              BNO055_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(onDevice<ReportsResult>(handle.get(), call, static_cast<int*>(nullptr), path),
              BNO055_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(calls, 0);
    // With everything present the same callable runs once, which shows that the zero count above
    // came from the refusals.
    EXPECT_EQ(onDevice<ReportsResult>(handle.get(), call, &out, path), BNO055_OK);
    EXPECT_EQ(calls, 1);
}

}  // namespace

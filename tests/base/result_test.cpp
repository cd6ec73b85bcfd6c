/*
 * Exercises Result with a plain value, a move-only value and void, checking that its boolean test
 * and error() show whether it was built from an Error.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorvane {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error{std::string("Not a digit: ") + c};
  return c - '0';
}

TEST(Result, CarriesValueOrErrorText) {
  auto ok = parse_digit('7');
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Not a digit: x");
}

TEST(Result, MovesOutMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  // Calling value() on an rvalue Result lets the unique_ptr be moved out rather than copied.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 3);
}

TEST(Result, VoidResultReportsFailure) {
  Result<void> ok;
  Result<void> bad = Error{"LockWorkStation failed: x"};
  EXPECT_TRUE(ok);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), "LockWorkStation failed: x");
}

}  // namespace
}  // namespace quorvane

/*
 * Checks that constant_time_equals reports equality only for an identical byte string against a
 * 64-byte key, and inequality for a one-byte change at either end, a case change, a prefix, an
 * extension, an empty text and a shorter text with an inner NUL.
 */
#include "core/pairing/secret_compare.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(ConstantTimeEquals, EqualOnlyForSameBytes) {
  const std::string key(64, 'a');
  struct Case {
    std::string candidate;
    bool equal;
  };
  const Case cases[] = {
      {key, true},
      {std::string(63, 'a') + "b", false},   // last byte differs
      {"b" + std::string(63, 'a'), false},   // first byte differs
      {std::string(64, 'A'), false},         // letter case matters
      {key.substr(0, 63), false},            // prefix
      {key + "a", false},                    // one more character
      {"", false},
      {std::string("aaaa\0aaaa", 9), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constant_time_equals(c.candidate, key), c.equal) << c.candidate;
    // Both argument orders are checked, so the answer cannot depend on which side is the longer
    // one.
    EXPECT_EQ(constant_time_equals(key, c.candidate), c.equal) << c.candidate;
  }
  EXPECT_TRUE(constant_time_equals("", ""));
}

}  // namespace
}  // namespace quorvane

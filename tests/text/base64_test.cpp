/*
 * Checks base64_encode and base64_decode against the RFC 4648 vectors, the standard alphabet,
 * round trips of several lengths and a set of malformed inputs that decoding must refuse.
 */
#include "text/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::text {
namespace {

struct Vector {
  std::string plain;
  std::string encoded;
};

// RFC 4648, section 10.
const Vector kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfcVectors) {
  for (const auto& v : kRfcVectors) EXPECT_EQ(base64_encode(v.plain), v.encoded) << v.plain;
}

TEST(Base64, DecodesRfcVectors) {
  for (const auto& v : kRfcVectors) {
    const auto decoded = base64_decode(v.encoded);
    ASSERT_TRUE(decoded) << v.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), v.plain);
  }
}

TEST(Base64, UsesStandardAlphabetForHighBits) {
  // 0xFB 0xFF 0xBF sets all 62s and 63s: "+" and "/", never "-" and "_".
  const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0x00};
  // Four bytes make one full group plus one leftover byte, which encodes as two characters and two
  // padding signs.
  EXPECT_EQ(base64_encode(bytes), "+/+/AA==");
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(255 - i));
  // Sizes 0, 37, ... 222 leave remainders 0, 1 and 2 modulo 3, so all three padding cases
  // round-trip.
  for (std::size_t n = 0; n <= bytes.size(); n += 37) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const auto decoded = base64_decode(base64_encode(part));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, part);
  }
}

// Refused here: missing or misplaced padding, data after padding, white space and the URL-safe
// characters.
TEST(Base64, RefusesMalformedText) {
  for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm9v YmFy", "Zm9v\nYmFy", "Zm9-", "Zm9_",
                          "=Zg=", "Zg=a"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvane::text

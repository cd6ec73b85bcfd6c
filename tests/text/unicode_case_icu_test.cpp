// Checks the generated tables against ICU (root locale), an independent
// implementation of the same Unicode version. Linux only: the Windows build has no ICU.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "text/unicode_case.hpp"
#include "text/utf.hpp"

namespace quorvane::text {
namespace {

std::u16string icu_from_utf8(const std::string& utf8) {
  std::u16string units(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  units.resize(static_cast<std::size_t>(length));
  return units;
}

std::string icu_to_utf8(const std::u16string& units) {
  std::string utf8(units.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, units.data(),
              static_cast<int32_t>(units.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

std::string icu_lower(const std::string& utf8) {
  const std::u16string source = icu_from_utf8(utf8);
  std::u16string lower(source.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), source.data(),
                                      static_cast<int32_t>(source.size()), "", &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  lower.resize(static_cast<std::size_t>(length));
  return icu_to_utf8(lower);
}

std::string utf8_of(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(UnicodeLowerIcu, EveryCodePointAloneMatchesIcu) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string s = utf8_of(c);
    ASSERT_EQ(unicode_lower(s), icu_lower(s)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

// Around a capital sigma every code point shows whether it counts as cased,
// case-ignorable or neither: before the sigma alone, between a letter and the sigma,
// and after the sigma.
TEST(UnicodeLowerIcu, EveryCodePointAsSigmaContextMatchesIcu) {
  const std::string sigma = "\xCE\xA3";
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_surrogate(c)) continue;
    const std::string x = utf8_of(c);
    const std::string s = x + sigma + " A" + x + sigma + " A" + sigma + x;
    ASSERT_EQ(unicode_lower(s), icu_lower(s)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(UnicodeLowerIcu, RandomMixedTextMatchesIcu) {
  // Cased letters, case-ignorables, code points that are both, blanks, digits,
  // sigmas, the dotted capital I and broken bytes.
  const std::vector<std::string> pieces = {
      "A", "z", "\xCE\xA3", "\xCE\xA3", "\xCF\x83", "'", ".", "\xCC\x81", "\xCA\xB0", "\xCD\x85", " ", "1",
      "\xC4\xB0", "\xC3\x89", "\xE1\xBE\x88", "\xF0\x90\x90\x80", "\xE2\x80\x8B", "\xC2\xAD", "\xFF", "\xE2\x82",
      "\xF0\x9F\x98", "\xED\xA0\x80", "-", "\xE3\x80\x80"};
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 12);
  for (int round = 0; round < 200000; ++round) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += pieces[pick(rng)];
    ASSERT_EQ(unicode_lower(s), icu_lower(s)) << testing::PrintToString(s);
  }
}

TEST(Utf8LossyIcu, RandomBytesMatchIcuSubstitution) {
  // Bytes drawn mostly from lead and continuation ranges, so that most strings hold
  // truncated, overlong and out-of-range sequences.
  const std::vector<unsigned char> bytes = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                            0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, bytes.size() - 1), length(0, 10);
  for (int round = 0; round < 200000; ++round) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += static_cast<char>(bytes[pick(rng)]);
    const std::string expected = icu_to_utf8(icu_from_utf8(s));
    ASSERT_EQ(utf8_lossy(s), expected) << testing::PrintToString(s);
    ASSERT_EQ(is_valid_utf8(s), expected == s) << testing::PrintToString(s);
    ASSERT_EQ(utf16_to_utf8_lossy(utf8_to_utf16_lossy(s)), expected) << testing::PrintToString(s);
  }
}

TEST(UnicodeWhiteSpaceIcu, MatchesIcuWhiteSpaceProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_unicode_white_space(c), static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)))
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace quorvane::text

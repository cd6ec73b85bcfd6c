/*
 * Checks the UTF-8 and UTF-16 conversions: validation, lossy decoding that puts one U+FFFD per
 * maximal ill-formed subpart, strict conversions that return an error message instead, and the
 * single step of decode_utf8 with its length.
 */
#include "text/replacement.hpp"
#include "text/utf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::text {
namespace {

struct Broken {
  std::string bytes;
  std::string lossy;  // one U+FFFD per maximal ill-formed subpart
};

const Broken kBroken[] = {
    {"\x80", R},
    {"\xBF\xBF", R + R},
    {"\xC0\xAF", R + R},                  // overlong "/": C0 can never start a sequence
    {"\xC1\xBF", R + R},
    {"\xE0\x80\xAF", R + R + R},          // overlong: E0 needs A0..BF next
    {"\xE0\xA0", R},                      // truncated at the end
    {"\xED\xA0\x80", R + R + R},          // encoded surrogate U+D800
    {"\xF0\x8F\xBF\xBF", R + R + R + R},  // overlong
    {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
    {"\xF5\x80\x80\x80", R + R + R + R},
    {"\xF8\x88\x80\x80\x80", R + R + R + R + R},
    {"\xFE\xFF", R + R},
    {"\xF0\x9F\x98", R},                  // emoji cut short
    {"\xF0\x9F\x98" "A", R + "A"},
    {"\xE2\x82" "\xE2\x82\xAC", R + "\xE2\x82\xAC"},
    // The example of the Unicode standard's chapter 3 (U+FFFD substitution).
    {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
};

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  for (const auto& b : kBroken) {
    // Each entry is checked directly and through a lossy UTF-16 round trip, so both lossy paths
    // must agree.
    EXPECT_FALSE(is_valid_utf8(b.bytes)) << testing::PrintToString(b.bytes);
    EXPECT_EQ(utf8_lossy(b.bytes), b.lossy) << testing::PrintToString(b.bytes);
    EXPECT_EQ(utf16_to_utf8_lossy(utf8_to_utf16_lossy(b.bytes)), b.lossy);
  }
}

TEST(Utf8, AcceptsEveryWellFormedLength) {
  // The string is built with an explicit length so its NUL byte is kept rather than ending the
  // literal.
  const std::string good = std::string("a\0", 2) + "\x7F" "\xC2\x80" "\xDF\xBF" "\xE0\xA0\x80" "\xED\x9F\xBF"
                           "\xEE\x80\x80" "\xEF\xBF\xBF" "\xF0\x90\x80\x80" "\xF4\x8F\xBF\xBF";
  EXPECT_TRUE(is_valid_utf8(good));
  EXPECT_EQ(utf8_lossy(good), good);
  const auto units = utf8_to_utf16_strict(good);
  ASSERT_TRUE(units);
  // Nine single units, given a length for the same reason, then two surrogate pairs for the two
  // four-byte sequences.
  const std::u16string expected = std::u16string(u"a\0\x7F\x80\x7FF\x800\xD7FF\xE000\xFFFF", 9) + u"\xD800\xDC00\xDBFF\xDFFF";
  EXPECT_EQ(*units, expected);
  const auto back = utf16_to_utf8_strict(*units);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, good);
}

TEST(Utf8, DecodeReportsLengthOfEachStep) {
  struct Step {
    std::string bytes;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  // decode_utf8 reads one step from the start: an invalid prefix cut off at the end is consumed
  // whole (length 3), while a lead followed by a byte it cannot take consumes only the lead
  // (length 1), so the next step starts at that byte; a valid step stops before the following
  // exclamation mark.
  const Step steps[] = {
      {"A", U'A', 1, true},
      {"\xE2\x82\xAC!", 0x20AC, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF0\x9F\x98", 0xFFFD, 3, false},
      {"\xE2\x28\xA1", 0xFFFD, 1, false},
      {"\xED\xBF\xBF", 0xFFFD, 1, false},
  };
  for (const auto& s : steps) {
    const auto d = decode_utf8(s.bytes);
    EXPECT_EQ(d.code_point, s.code_point) << testing::PrintToString(s.bytes);
    EXPECT_EQ(d.length, s.length) << testing::PrintToString(s.bytes);
    EXPECT_EQ(d.valid, s.valid) << testing::PrintToString(s.bytes);
  }
}

TEST(Utf8, StrictConversionRefusesBrokenText) {
  const auto r = utf8_to_utf16_strict("ok\xC3");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Text is not valid UTF-8.");
  // Lossy conversion of the same input keeps ok and puts U+FFFD for the trailing byte.
  EXPECT_EQ(utf8_to_utf16_lossy("ok\xC3"), u"ok\xFFFD");
}

TEST(Utf16, UnpairedSurrogatesFailStrictAndBecomeReplacementLossy) {
  struct Case {
    std::u16string units;
    std::string lossy;
  };
  // Each case must fail strict conversion; in the last one only the first high surrogate is
  // replaced and the pair after it still combines.
  const Case cases[] = {
      {u"a\xD800" u"b", "a" + R + "b"},
      {u"a\xDC00", "a" + R},
      {u"\xD83D", R},                    // high surrogate at the end
      {u"\xDE00\xD83D", R + R},          // the pair in the wrong order
      {u"\xD83D\xD83D\xDE00", R + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_utf8_lossy(c.units), c.lossy);
    const auto strict = utf16_to_utf8_strict(c.units);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), "Text is not valid UTF-16.");
  }
}

// Mixes text inside the Basic Multilingual Plane with a code point above it, which needs a
// surrogate pair.
TEST(Utf16, ConvertsPairsAndBmp) {
  const auto r = utf16_to_utf8_strict(u"C:\\Users\\Zo\u00EB\\\U0001F600.lnk");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "C:\\Users\\Zo\xC3\xAB\\\xF0\x9F\x98\x80.lnk");
  EXPECT_EQ(utf16_to_utf8_lossy(u""), "");
}

}  // namespace
}  // namespace quorvane::text

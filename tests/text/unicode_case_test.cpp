#include "text/replacement.hpp"
#include "text/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::text {
namespace {

const std::string kCapSigma = "\xCE\xA3";
const std::string kSigma = "\xCF\x83";
const std::string kFinal = "\xCF\x82";

struct Case {
  std::string in;
  std::string out;
};

TEST(UnicodeLower, MapsBeyondAscii) {
  const Case cases[] = {
      {"Notepad++", "notepad++"},
      {"\xC3\x89" "diteur", "\xC3\xA9" "diteur"},                // É -> é
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ -> i + COMBINING DOT ABOVE
      {"I", "i"},                                                // root locale: no dotless ı
      {"\xC7\x85", "\xC7\x86"},                                  // title case ǅ -> ǆ
      {"\xE2\x84\xAA", "k"},                                     // KELVIN SIGN
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // ẞ -> ß
      {"\xE1\xBE\x88", "\xE1\xBE\x80"},                          // ᾈ -> ᾀ
      {"\xE2\x85\xAB", "\xE2\x85\xBB"},                          // Ⅻ -> ⅻ
      {"\xE2\x92\xB6", "\xE2\x93\x90"},                          // Ⓐ -> ⓐ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // DESERET U+10400 -> U+10428
      {"\xC4\x80\xC4\x81\xC4\x82", "\xC4\x81\xC4\x81\xC4\x83"},  // Ā ā Ă: alternating pairs
      {"\xC3\x9F\xEF\xAC\x83", "\xC3\x9F\xEF\xAC\x83"},          // ß and ﬃ have no lower form
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case at all
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, ChoosesFinalSigmaByContext) {
  const Case cases[] = {
      {kCapSigma, kSigma},                                   // no cased letter before
      {"A" + kCapSigma, "a" + kFinal},
      {"A" + kCapSigma + "B", "a" + kSigma + "b"},
      {"A" + kCapSigma + " B", "a" + kFinal + " b"},        // a blank ends the word
      {"A'" + kCapSigma, "a'" + kFinal},                    // apostrophe is case-ignorable
      {"A" + kCapSigma + "'", "a" + kFinal + "'"},
      {"A" + kCapSigma + "'B", "a" + kSigma + "'b"},
      {"A" + kCapSigma + ".", "a" + kFinal + "."},
      {"1" + kCapSigma, "1" + kSigma},                      // digits are not cased
      {"'" + kCapSigma, "'" + kSigma},
      {"A" + kCapSigma + kCapSigma, "a" + kSigma + kFinal},
      // U+02B0 is cased and case-ignorable at once: it is skipped like an ignorable.
      {"\xCA\xB0" + kCapSigma, "\xCA\xB0" + kSigma},
      {"A" + kCapSigma + "\xCA\xB0", "a" + kFinal + "\xCA\xB0"},
      // ΟΔΟΣ ΟΔΟΣ
      {"\xCE\x9F\xCE\x94\xCE\x9F" + kCapSigma + " \xCE\x9F\xCE\x94\xCE\x9F" + kCapSigma,
       "\xCE\xBF\xCE\xB4\xCE\xBF" + kFinal + " \xCE\xBF\xCE\xB4\xCE\xBF" + kFinal},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

TEST(UnicodeLower, ReplacesBrokenUtf8BeforeMapping) {
  const Case cases[] = {
      {"A\xFF" "B", "a" + R + "b"},
      {"\xC3", R},
      {"\xED\xA0\x80", R + R + R},
      {"A\xE2\x82" + kCapSigma, "a" + R + kSigma},  // U+FFFD is not cased
      {"A" + kCapSigma + "\xFF" "B", "a" + kFinal + R + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(UnicodeWhiteSpace, IsExactlyTheWhiteSpaceProperty) {
  const auto expected = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) ASSERT_EQ(is_unicode_white_space(c), expected(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(UnicodeWhiteSpace, TrimsBothEndsOnly) {
  const Case cases[] = {
      {"  Word  ", "Word"},
      {"\t\r\n Two words \v\f", "Two words"},
      {"\xC2\xA0\xE3\x80\x80Name\xE2\x80\xA8\xC2\x85", "Name"},         // NBSP, ideographic space, LS, NEL
      {"\xE2\x80\x8BName\xEF\xBB\xBF", "\xE2\x80\x8BName\xEF\xBB\xBF"},  // ZWSP and BOM are not white space
      {" \xE2\x80\xAF", ""},
      {"", ""},
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},
      {"\x85 x \x85", "\x85 x \x85"},   // a lone continuation byte is not NEL
      {"x \xC2", "x \xC2"},             // broken text at the end stays
      {"\xA0\xE3\x80\x80", "\xA0"},     // a stray byte before a real space
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace quorvane::text

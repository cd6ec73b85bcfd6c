#include "text/ascii_case.hpp"

#include <gtest/gtest.h>

namespace quorvane::text {
namespace {

TEST(AsciiCase, LowersOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Notepad++.EXE"), "notepad++.exe");
  EXPECT_EQ(ascii_lower("@[`{AZaz"), "@[`{azaz");  // the bytes around A-Z and a-z stay
  EXPECT_EQ(ascii_lower("ÉDITEUR Ä"), "Éditeur Ä");
  EXPECT_EQ(ascii_lower("İI"), "İi");
  EXPECT_EQ(ascii_lower(std::string_view("A\0B", 3)), std::string_view("a\0b", 3));
}

TEST(AsciiCase, ComparesIgnoringAsciiCaseOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"C:\\Apps\\Tool.EXE", "c:\\apps\\tool.exe", true},
      {"", "", true},
      {"url:HTTP://X", "url:http://x", true},
      {"Éclair", "éclair", false},  // non-ASCII letters must be identical
      {"Éclair", "Éclair", true},
      {"tool", "tool ", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by 0x20 but are not letters
      {"@", "`", false},
      {"K", "\xE2\x84\xAA", false},  // KELVIN SIGN is not ASCII K
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace quorvane::text

/*
 * Tests the rules for targets and program paths. validate_target trims Unicode white space and
 * rejects empty text. It limits a target to 260 code points, not bytes, and rejects C0, DEL and C1
 * control characters. validate_url_target checks the same emptiness and control characters, with
 * no length limit. exe_stem drops the folder and a final ".exe", and the command-line checks
 * refuse quotes in any program path and shell metacharacters in batch files.
 */
#include "system/launch_rules.hpp"

#include <gtest/gtest.h>


namespace quorvane {
namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Folds a result to one string so that each case compares both branch and text in a single
// expectation.
std::string outcome(const Result<std::string>& r) { return r ? "ok:" + *r : "error:" + r.error(); }

TEST(ValidateTarget, TrimsThenChecksLengthAndControlCharacters) {
  // "C:\" is 3 characters and 257 more make 260, the longest accepted; one more byte is refused.
  const std::string path260 = "C:\\" + repeat("a", 257);
  struct Case {
    std::string target;
    std::string expected;
  };
  // Length is counted in code points: 260 "é" (520 bytes) or 260 emoji (1040 bytes) pass. Control
  // checks also work on code points: "Â" is bytes C3 82 and passes, while U+0085 (C2 85) fails.
  const Case cases[] = {
      {"", "error:Empty target."},
      {" \t\r\n ", "error:Empty target."},
      {"  C:\\Program Files\\app.exe\t", "ok:C:\\Program Files\\app.exe"},
      {path260, "ok:" + path260},
      {path260 + "a", "error:Target is too long."},
      {" " + path260 + " ", "ok:" + path260},
      {repeat("\u00e9", 260), "ok:" + repeat("\u00e9", 260)},
      {repeat("\u00e9", 261), "error:Target is too long."},
      {repeat("\U0001F600", 260), "ok:" + repeat("\U0001F600", 260)},
      {"C:\\a\tb.exe", "error:Target contains control characters."},
      {"a\nb", "error:Target contains control characters."},
      {"a\x7f" "b", "error:Target contains control characters."},
      {"a\u0085b", "error:Target contains control characters."},
      {"a\u009fb", "error:Target contains control characters."},
      {"a\u00a0b", "ok:a\u00a0b"},
      {"a\u00c2b", "ok:a\u00c2b"},
      {"notepad", "ok:notepad"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(validate_target(c.target)), c.expected) << c.target;
}

// NEL, ideographic space, no-break space and line separator are trimmed at the ends, though NEL
// inside a target is refused as a control character.
TEST(ValidateTarget, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(outcome(validate_target("\u0085\u3000C:\\app.exe\u00a0")), "ok:C:\\app.exe");
  EXPECT_EQ(outcome(validate_target("\u2028\u0085")), "error:Empty target.");
  EXPECT_EQ(outcome(validate_url_target("\u3000https://example.org\u0085")), "ok:https://example.org");
}

TEST(ValidateUrlTarget, RefusesEmptyAndControlCharacters) {
  EXPECT_EQ(outcome(validate_url_target("  ")), "error:Empty shortcut URL.");
  EXPECT_EQ(outcome(validate_url_target("")), "error:Empty shortcut URL.");
  EXPECT_EQ(outcome(validate_url_target("https://a\nb")), "error:URL contains control characters.");
  EXPECT_EQ(outcome(validate_url_target("https://a\u0080b")), "error:URL contains control characters.");
  EXPECT_EQ(outcome(validate_url_target(" https://example.org/?q=1&r=2 ")), "ok:https://example.org/?q=1&r=2");
  EXPECT_EQ(outcome(validate_url_target(repeat("u", 5000))), "ok:" + repeat("u", 5000));  // no length limit
}

TEST(ExeStem, DropsFolderAndFinalExe) {
  // Only a final ".exe" in any ASCII case goes: "exe" alone stays, ".exe" leaves nothing, and a
  // trailing separator leaves an empty stem.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Apps\\Tool.EXE", "Tool"},  {"D:/x/app.exe", "app"},    {"notepad", "notepad"},
      {"C:\\a.b\\Calc.Exe", "Calc"},   {".exe", ""},               {"exe", "exe"},
      {"C:\\dir\\", ""},               {"a.exe.txt", "a.exe.txt"}, {"my app.exe", "my app"},
      {"C:\\x\\\u00c9diteur.eXe", "\u00c9diteur"}, {"app.ex\u00e9", "app.ex\u00e9"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(exe_stem(path), stem) << path;
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// Quotes are refused in every program. & | ^ % < > are refused only when the path is a batch file,
// which is judged after trailing dots and blanks are dropped; ".batch" is not one.
TEST(CheckProgramForCommandLine, RefusesQuotesAndBatchMetacharacters) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Program Files\\app.exe", true},
      {"C:\\a&b\\app.exe", true},  // an executable's path is never parsed by the command processor
      {"C:\\x\\\"app.exe", false},
      {"C:\\x\\app.exe\" --evil", false},
      {"C:\\x\\run.bat", true},
      {"C:\\x\\run&calc.bat", false},
      {"C:\\x|y\\run.cmd", false},
      {"C:\\x\\r^n.CMD", false},
      {"C:\\%PATH%\\run.Bat", false},
      {"C:\\x\\<run>.bat", false},
      {"C:\\x\\run&.bat. . ", false},  // trailing dots and blanks are dropped by the file system
      {"C:\\x\\run&.batch", true},
  };
  for (const auto& [program, ok] : cases) EXPECT_EQ(static_cast<bool>(check_program_for_command_line(program)), ok) << program;
  EXPECT_EQ(check_program_for_command_line("a\"b").error(), "a program path can't contain a quotation mark.");
  EXPECT_EQ(check_program_for_command_line("a&b.cmd").error(), "a batch file's path can't contain any of & | ^ % < >.");
}

// The command line is the whole path in quotes; is_batch_file looks at the final name only, not at
// a folder named ".bat".
TEST(ProgramCommandLine, QuotesTheWholePath) {
  EXPECT_EQ(program_command_line("C:\\Program Files\\app.exe"), "\"C:\\Program Files\\app.exe\"");
  EXPECT_TRUE(is_batch_file("x.BAT"));
  EXPECT_FALSE(is_batch_file(".bat\\x"));
  EXPECT_FALSE(is_batch_file("bat"));
}

}  // namespace
}  // namespace quorvane

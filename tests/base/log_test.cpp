// A log line stays one line whatever text it carries: control characters are escaped.
#include "base/log.hpp"
#include "base/log_escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::log {
namespace {

TEST(Log, EscapesControlCharactersAndLeavesEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"Pixel 8", "Pixel 8"},
      {"evil\nINFO app_lib::server: paired new device: x", "evil\\nINFO app_lib::server: paired new device: x"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2Jred", "\\x1b[2Jred"},
      {"del\x7f", "del\\x7f"},
      {"csi \xC2\x9B" "1m", "csi \\u{009b}1m"},  // a C1 control, two bytes in UTF-8
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u{2028}b\\u{2029}"},
      {"J\xC3\xB6rg \xE2\x80\x99s \xE6\x9D\xB1", "J\xC3\xB6rg \xE2\x80\x99s \xE6\x9D\xB1"},
      {"C:\\Users\\x\\n", "C:\\Users\\x\\n"},  // a backslash is no control character
      {"cut \xC2", "cut \xC2"},                // invalid UTF-8 passes as it is
      {"\xE2\x80", "\xE2\x80"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_controls(in), out) << in;
}

TEST(Log, TheSinkGetsTheEscapedLine) {
  std::vector<std::string> lines;
  set_sink([&](Level, std::string_view, std::string_view message) { lines.emplace_back(message); }, Level::Info);
  info(kServer, "approval requested for {}", "Pixel\nINFO app_lib::server: forged");
  set_sink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "approval requested for Pixel\\nINFO app_lib::server: forged");
}

}  // namespace
}  // namespace quorvane::log

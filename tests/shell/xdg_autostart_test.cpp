// The XDG autostart entry: its text, its escaping and the enabled rule, on real files.

#include "shell/xdg_autostart.hpp"

#include "core/test_folder.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(XdgAutostart, ExecArgumentsAreQuotedAndEscapedTwice) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"/usr/bin/quorvane-agent", R"("/usr/bin/quorvane-agent")"},
      {"/opt/My Apps/agent", R"("/opt/My Apps/agent")"},
      // `"` gets one backslash inside the quotes, and that backslash is doubled by the
      // value's escaping.
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$HOME`x`", R"("/a\\$HOME\\`x\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/x", R"("/100%%/x")"},
      {"/a\nb", R"("/a\nb")"},
  };
  for (const auto& [path, expected] : rows) EXPECT_EQ(desktop_exec_argument(path), expected) << path;
}

TEST(XdgAutostart, EntryStartsTheProgramWithTheAutostartArgument) {
  EXPECT_EQ(autostart_entry_text("/opt/q agent/bin"),
            "[Desktop Entry]\nType=Application\nName=Quorvane Agent\n"
            "Exec=\"/opt/q agent/bin\" --autostart\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(XdgAutostart, HiddenTrueInTheMainGroupDisables) {
  const std::vector<std::pair<std::string, bool>> rows{
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\r\nHidden = true\r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-Hidden=true\n", true},
      {"[Desktop Entry]\n[Other]\nHidden=true\n", true},
      {"", true},
  };
  for (const auto& [text, enabled] : rows) EXPECT_EQ(autostart_entry_enabled(text), enabled) << text;
}

TEST(XdgAutostart, FollowsEnableAndDisableAndReenablesAUserSwitchOff) {
  TestFolder folder;
  const XdgAutostart entry(folder / "config" / "autostart" / "a.desktop", "/bin/agent");
  EXPECT_EQ(entry.enabled().value(), false);
  ASSERT_TRUE(entry.enable());  // creates the folders
  EXPECT_EQ(entry.enabled().value(), true);
  EXPECT_EQ(read_bytes(entry.entry()), autostart_entry_text("/bin/agent"));

  write_bytes(entry.entry(), read_bytes(entry.entry()) + "Hidden=true\n");  // the user's switch
  EXPECT_EQ(entry.enabled().value(), false);
  ASSERT_TRUE(entry.enable());
  EXPECT_EQ(entry.enabled().value(), true);

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(std::filesystem::exists(entry.entry()));
  EXPECT_TRUE(entry.disable());  // already gone
}

TEST(XdgAutostart, FailuresComeBackAsText) {
  TestFolder folder;
  write_bytes(folder / "file", "x");
  const XdgAutostart entry(folder / "file" / "autostart" / "a.desktop", "/bin/agent");  // a file is in the way
  auto enabled = entry.enable();
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().find("os error"), std::string::npos) << enabled.error();
}

}  // namespace
}  // namespace quorvane

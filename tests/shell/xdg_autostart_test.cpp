// The XDG autostart entry: its text, its escaping and the enabled rule, on real files.

#include "shell/xdg_autostart.hpp"

#include "core/test_folder.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Each row pairs a path with the Exec argument expected from desktop_exec_argument. The path is
// wrapped in double quotes, and `"`, `$`, backquote and backslash get a backslash inside them.
// That result is escaped again as a value, so each added backslash becomes two and a backslash in
// the path becomes four. `%` is doubled to `%%`, and a newline becomes the two characters
// backslash and n.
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

// The whole entry text in key order, for a path with a space: Exec holds the quoted path and then
// --autostart, and the last line marks the entry enabled.
TEST(XdgAutostart, EntryStartsTheProgramWithTheAutostartArgument) {
  EXPECT_EQ(autostart_entry_text("/opt/q agent/bin").value(),
            "[Desktop Entry]\nType=Application\nName=Quorvane Agent\n"
            "Exec=\"/opt/q agent/bin\" --autostart\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

// autostart_exec_value sorts paths three ways. Plain paths are quoted as they are, and `=` alone
// is harmless. A `%` sends the path through /usr/bin/env, with `%` doubled and quotes escaped as
// in desktop_exec_argument. A `$`, backquote or backslash, or `%` together with `=`, is refused
// with a message naming the characters.
TEST(XdgAutostart, APercentInThePathGoesThroughEnvAndPathsNoLauncherKeepsAreRefused) {
  const std::vector<std::pair<std::string, std::string>> started{
      {"/home/a/bin/quorvane-agent", R"("/home/a/bin/quorvane-agent" --autostart)"},
      {"/home/a/50%/quorvane-agent", R"(/usr/bin/env "/home/a/50%%/quorvane-agent" --autostart)"},
      {"/home/a/50% \"off\"/q", R"(/usr/bin/env "/home/a/50%% \\"off\\"/q" --autostart)"},
      {"/home/a=b/q", R"("/home/a=b/q" --autostart)"},
  };
  for (const auto& [path, exec] : started) EXPECT_EQ(autostart_exec_value(path).value(), exec) << path;

  // Every refusal ends with this advice; when both `$` and backquote occur, the message names
  // both, joined by "or".
  const std::string move = "; move the agent to another folder to start it with the PC.";
  const std::vector<std::pair<std::string, std::string>> refused{
      {"/home/a/$x/q", R"(Desktop autostart can't start a program whose path holds "$")" + move},
      {"/home/a/`x`/q", R"(Desktop autostart can't start a program whose path holds "`")" + move},
      {R"(/home/a\b/q)", R"(Desktop autostart can't start a program whose path holds "\")" + move},
      {"/home/a/50%=/q", R"(Desktop autostart can't start a program whose path holds "%" with "=")" + move},
      {"/home/$a/`b`", R"(Desktop autostart can't start a program whose path holds "$" or "`")" + move},
  };
  for (const auto& [path, error] : refused) {
    auto exec = autostart_exec_value(path);
    ASSERT_FALSE(exec) << path;
    EXPECT_EQ(exec.error(), error);
  }

  // enable gives the same refusal for such a path and writes no entry file.
  TestFolder folder;
  const XdgAutostart entry(folder / "autostart" / "a.desktop", "/opt/$x/agent");
  auto enabled = entry.enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), R"(Desktop autostart can't start a program whose path holds "$")" + move);
  EXPECT_FALSE(std::filesystem::exists(entry.entry()));
}

// An entry counts as enabled unless Hidden=true sits in the [Desktop Entry] group. CRLF line ends
// and spaces around `=` still count. A longer key such as X-Hidden does not, Hidden under a later
// group is ignored, and empty text counts as enabled.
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

// enabled is false while the file is missing. enable creates the parent folders and writes exactly
// autostart_entry_text's output. Writing it again also drops a Hidden=true the user appended.
TEST(XdgAutostart, FollowsEnableAndDisableAndReenablesAUserSwitchOff) {
  TestFolder folder;
  const XdgAutostart entry(folder / "config" / "autostart" / "a.desktop", "/bin/agent");
  EXPECT_EQ(entry.enabled().value(), false);
  ASSERT_TRUE(entry.enable());  // creates the folders
  EXPECT_EQ(entry.enabled().value(), true);
  EXPECT_EQ(read_bytes(entry.entry()), autostart_entry_text("/bin/agent").value());

  write_bytes(entry.entry(), read_bytes(entry.entry()) + "Hidden=true\n");  // the user's switch
  EXPECT_EQ(entry.enabled().value(), false);
  ASSERT_TRUE(entry.enable());
  EXPECT_EQ(entry.enabled().value(), true);

  // disable removes the file and still succeeds when the file is already gone.
  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(std::filesystem::exists(entry.entry()));
  EXPECT_TRUE(entry.disable());  // already gone
}

// A regular file where a parent folder must go makes enable fail, and the error text carries the
// system's "os error" wording.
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

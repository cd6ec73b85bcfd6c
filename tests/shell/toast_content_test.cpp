/*
 * Checks the pure toast helpers. The ToastGeneric XML is built from a title and a line, with the
 * line escaped as text and characters XML cannot hold replaced. The application id is chosen from
 * the folder the program runs in.
 */
#include "shell/toast_content.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Builds the whole document toast_xml must return for the title "Quorvane", so each case compares
// the full string rather than a fragment.
std::string expected(std::string_view line) {
  return "<toast><visual><binding template=\"ToastGeneric\"><text>Quorvane</text><text>" + std::string(line) +
         "</text></binding></visual></toast>";
}

TEST(ToastContent, PhoneNameIsTextNeverMarkup) {
  const struct {
    std::string name;
    std::string escaped;
  } cases[] = {
      {"Ann's \"Pixel\" <8> & co", "Ann&apos;s &quot;Pixel&quot; &lt;8&gt; &amp; co"},
      {"</text><image src=\"http://x\"/><text>", "&lt;/text&gt;&lt;image src=&quot;http://x&quot;/&gt;&lt;text&gt;"},
      {"&amp; already", "&amp;amp; already"},
      {"Ünïcødé 📱", "Ünïcødé 📱"},
      {"", ""},
  };
  // Escaping is applied once to raw text. An existing entity such as &amp; is escaped again, an
  // empty name leaves only the suffix, and non-ASCII UTF-8 passes through unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(toast_xml("Quorvane", c.name + " wants to connect to this PC"),
              expected(c.escaped + " wants to connect to this PC"))
        << c.name;
}

// The tab is kept, while the 0x01 control byte and the stray 0xff byte each become one U+FFFD.
TEST(ToastContent, CharactersXmlCannotCarryBecomeReplacementCharacters) {
  // A control character or a broken UTF-8 byte would make the whole document unloadable.
  EXPECT_EQ(toast_xml("Quorvane", std::string("a\x01z\xff") + "\tb"), expected("a\uFFFDz\uFFFD\tb"));
}

TEST(ToastContent, BuildTreeRunsUsePowerShellsAppIdInstalledOnesTheIdentifier) {
  const struct {
    std::optional<std::string> folder;
    std::string_view app_id;
  } cases[] = {
      {"C:\\src\\quorvane\\build\\windows\\src\\shell\\windows", kPowerShellAppId},
      {"Z:\\WORK\\Build\\Windows\\SRC\\Shell\\Windows\\", kPowerShellAppId},
      {std::nullopt, kPowerShellAppId},
      {"C:\\Program Files\\Quorvane Agent", "com.quorfen.quorvane.agent"},
      {"C:\\build\\windows\\src\\shell\\windows\\copy", "com.quorfen.quorvane.agent"},
      {"", "com.quorfen.quorvane.agent"},
  };
  // PowerShell's id is expected when the folder ends in build\windows\src\shell\windows, in any
  // letter case and with or without a trailing backslash, or when no folder is known. A deeper
  // folder or an empty string gets the installed identifier.
  for (const auto& c : cases) EXPECT_EQ(toast_app_id(c.folder), c.app_id) << c.folder.value_or("(none)");
}

}  // namespace
}  // namespace quorvane

// The bodies of the manual-application commands on a real store in a temporary folder.

#include "core/page/manual_app_commands.hpp"

#include "core/fake_shell.hpp"
#include "core/test_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

using testing::FakeShell;

// Builds AgentState from store files in a fresh temporary folder, so every test starts with no
// saved manual apps and no written file.
class ManualAppCommands : public ::testing::Test {
 protected:
  ManualAppCommands()
      : state_(load_known_devices(folder_ / "known_devices.json"), load_blocked_devices(folder_ / "blocked_devices.json"),
               load_manual_apps(folder_ / "manual_apps.json"), load_settings(folder_ / "settings.json")) {}

  // Copies the list while holding the store's lock, so the checks compare a snapshot.
  std::vector<ManualApp> apps() { return state_.manual_apps->lock()->apps; }
  std::vector<FakeShell::Event> events() { return shell_->events(); }

  TestFolder folder_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  AgentState state_;
};

// The event each change to the stored list emits, carrying a JSON null payload.
const FakeShell::Event kAppsChanged{"manual-apps-changed", "null"};

TEST_F(ManualAppCommands, NamesAreTrimmedOfUnicodeWhiteSpace) {
  // Leading and trailing Unicode White_Space is removed, including no-break space, ideographic
  // space and the line separator; a name left empty becomes Application.
  const std::vector<std::pair<std::string, std::string>> rows{
      {"  Word\t\r\n", "Word"},
      {"\u00a0\u3000Two words\u2028", "Two words"},
      {" \t\n", "Application"},
      {"", "Application"},
      {"\u200bZero width stays", "\u200bZero width stays"},  // U+200B is not White_Space
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Distinct ids make each add append, so back() is the row just added.
    EXPECT_TRUE(add_manual_app(shell_, state_, "id" + std::to_string(i), rows[i].first, std::nullopt));
    EXPECT_EQ(apps().back().name, rows[i].second) << i;
  }
  EXPECT_EQ(events(), std::vector<FakeShell::Event>(rows.size(), kAppsChanged));
}

TEST_F(ManualAppCommands, AddingAnIdAgainInOtherCaseReplacesItAtTheEnd) {
  EXPECT_TRUE(add_manual_app(shell_, state_, "C:\\Apps\\Tool.exe", "Tool", std::string("C:\\i.ico")));
  EXPECT_TRUE(add_manual_app(shell_, state_, "url:https://x.example", "X", std::nullopt));
  // This has the same id as the first entry in another case. The old entry goes and the new one,
  // with its own casing and name, is appended after X. Its empty icon string is kept as an empty
  // string, not as no icon.
  EXPECT_TRUE(add_manual_app(shell_, state_, "c:\\apps\\TOOL.exe", "Tool 2", std::string("")));
  const std::vector<ManualApp> expected{
      {"url:https://x.example", "X", "manual", std::nullopt},
      {"c:\\apps\\TOOL.exe", "Tool 2", "manual", std::string("")},
  };
  EXPECT_EQ(apps(), expected);
  EXPECT_EQ(load_manual_apps(folder_ / "manual_apps.json").apps, expected);
  // The listing carries only appId and name, whatever the stored icon.
  EXPECT_EQ(list_manual_apps(state_).dump(),
            R"([{"appId":"url:https://x.example","name":"X"},{"appId":"c:\\apps\\TOOL.exe","name":"Tool 2"}])");
}

TEST_F(ManualAppCommands, RemovingAnUnknownIdWritesNothingAndEmitsNothing) {
  // Removing an unknown id still succeeds, but writes no file and sends no event.
  EXPECT_TRUE(remove_manual_app(shell_, state_, "nothing"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "manual_apps.json"));
  EXPECT_TRUE(events().empty());

  EXPECT_TRUE(add_manual_app(shell_, state_, "Keep", "K", std::nullopt));
  shell_->clear_events();
  // Removal matches ids without regard to case.
  EXPECT_TRUE(remove_manual_app(shell_, state_, "KEEP"));
  EXPECT_TRUE(apps().empty());
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{kAppsChanged});
}

TEST_F(ManualAppCommands, PickOpensTheDialogAndReportsOnlyAChosenFile) {
  pick_manual_app(shell_);
  ASSERT_EQ(shell_->dialogs.size(), 1u);
  EXPECT_EQ(shell_->dialogs[0].title, "Add application");
  EXPECT_EQ(shell_->dialogs[0].filter_name, "Applications");
  EXPECT_EQ(shell_->dialogs[0].extensions, (std::vector<std::string>{"exe", "lnk", "url"}));
  EXPECT_TRUE(events().empty());  // nothing until the user answers

  shell_->answer_pick(std::nullopt);  // cancelled
  EXPECT_TRUE(events().empty());

  // A .url shortcut resolves to url: plus its URL, the file's stem as the name and IconFile as the
  // icon. A file with another extension gets the error event instead.
  write_bytes(folder_ / "Site.url", "[InternetShortcut]\r\nURL=https://site.example/\r\nIconFile=C:\\s.ico\r\n");
  pick_manual_app(shell_);
  shell_->answer_pick(folder_ / "Site.url");
  write_bytes(folder_ / "notes.txt", "x");
  pick_manual_app(shell_);
  shell_->answer_pick(folder_ / "notes.txt");
  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (FakeShell::Event{"manual-app-picked",
                                       R"({"appId":"url:https://site.example/","name":"Site","iconPath":"C:\\s.ico"})"}));
  EXPECT_EQ(seen[1], (FakeShell::Event{"manual-app-error", R"("Pick an application (.exe) or a shortcut (.lnk / .url).")"}));
  EXPECT_TRUE(apps().empty());  // nothing is stored until the page adds it
}

TEST_F(ManualAppCommands, ResolvedAppWithoutIconWritesNull) {
  // Unlike the listing, a resolved app always writes iconPath, as null when there is none.
  EXPECT_EQ(resolved_app_json(ResolvedApp{"C:\\a.exe", "a", std::nullopt}).dump(),
            R"({"appId":"C:\\a.exe","name":"a","iconPath":null})");
}

}  // namespace
}  // namespace quorvane

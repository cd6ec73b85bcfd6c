// Start-up's shell-independent steps: the registration sync and the "--autostart" check.
// (Loading order, the first settings.json and listening on launch run end to end in the
// console host's and the window's tests.)

#include "shell/setup.hpp"

#include "core/fake_shell.hpp"
#include "core/test_folder.hpp"

#include "core/page/settings_commands.hpp"
#include "runtime/runtime.hpp"
#include "shell/page_commands.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::FakeShell;

struct SyncRow {
  bool desired;
  std::optional<bool> enabled;  // none: the query fails
  std::vector<bool> expected_changes;
};

TEST(Setup, RegistrationChangesOnlyWhereItDiffers) {
  const std::vector<SyncRow> rows{
      {true, false, {true}},  {false, true, {false}}, {true, true, {}},
      {false, false, {}},     {true, std::nullopt, {true}},  // a failed query counts as not enabled
      {false, std::nullopt, {}},
  };
  for (const auto& row : rows) {
    FakeShell shell;
    if (row.enabled) shell.autostart = *row.enabled;
    else shell.query_error = "no registry";
    sync_autostart_registration(shell, row.desired);
    EXPECT_EQ(shell.changes, row.expected_changes) << row.desired << " " << row.enabled.value_or(false);
  }
}

TEST(Setup, AFailedSyncIsAnsweredAsTheSwitchWouldAnswerIt) {
  for (const bool desired : {true, false}) {
    FakeShell shell;
    shell.autostart = !desired;
    shell.change_error = "read-only folder";
    // Must not throw or stop.
    EXPECT_EQ(sync_autostart_registration(shell, desired),
              std::string(desired ? "Could not enable" : "Could not disable") + " autostart: read-only folder");
    EXPECT_EQ(shell.changes, std::vector<bool>{desired});
  }
  FakeShell matching;
  EXPECT_EQ(sync_autostart_registration(matching, false), std::nullopt);
}

// A registration that start-up could not make (a program path no entry can carry): the
// page's switch shows the setting, and beside it the error switching it on would answer,
// until a change of the switch makes the registration match.
TEST(Setup, ARegistrationThatCouldNotBeMadeIsShownWithTheSettingAtLoad) {
  TestFolder folder;
  auto shell = std::make_shared<FakeShell>();
  shell->change_error = "the program's path holds \"$\", which no autostart entry can carry";
  rt::Runtime runtime(1);
  write_bytes(folder / "settings.json", R"({"autostart":true,"autoListen":false})");
  auto state = setup_agent(shell, runtime,
                           StartupOptions{.data_folder = folder.path(), .build_tray = {}, .system_stand_in = {}});
  ASSERT_TRUE(state);
  PageContext page{shell, state->get(), &runtime};
  auto get_settings = [&] {
    std::string answer;
    handle_page_call(page, "get_settings", nlohmann::json::object(), [&](Result<std::string> r) { answer = *r; });
    return answer;
  };
  EXPECT_EQ(get_settings(), R"({"autostart":true,"autoListen":false,"autostartError":"Could not enable autostart: )"
                            R"(the program's path holds \"$\", which no autostart entry can carry"})");

  shell->change_error.reset();
  ASSERT_TRUE(set_autostart(shell, **state, false));
  EXPECT_EQ(get_settings(), R"({"autostart":false,"autoListen":false})");
}

TEST(Setup, AutostartArgumentMatchesExactlyAnywhere) {
  using Args = std::vector<std::string_view>;
  EXPECT_TRUE(launched_by_autostart(Args{"agent", "--autostart"}));
  EXPECT_TRUE(launched_by_autostart(Args{"--autostart"}));  // the program path counts too
  EXPECT_TRUE(launched_by_autostart(Args{"agent", "-x", "--autostart", "y"}));
  for (std::string_view other : {"--AUTOSTART", "--autostart=1", "autostart", "-autostart", "--autostart ", ""})
    EXPECT_FALSE(launched_by_autostart(Args{"agent", other})) << other;
}

TEST(Setup, StartedBySignInStaysHiddenAndStillSyncsTheRegistration) {
  TestFolder folder;
  auto shell = std::make_shared<FakeShell>();
  bool tray_built = false;
  rt::Runtime runtime(1);  // autoListen is off below, so nothing starts
  write_bytes(folder / "settings.json", R"({"autostart":true,"autoListen":false})");
  StartupOptions options{.data_folder = folder.path(),
                         .launched_by_autostart = true,
                         .build_tray = [&]() -> Result<void> {
                           tray_built = true;
                           return {};
                         },
                         .system_stand_in = std::nullopt};
  auto state = setup_agent(shell, runtime, options);
  ASSERT_TRUE(state);
  EXPECT_TRUE(tray_built);
  EXPECT_EQ(shell->changes, std::vector<bool>{true});
  EXPECT_EQ(shell->windows_shown, 0);  // started by the sign-in entry: stays hidden
  EXPECT_FALSE((*state)->running());
}

TEST(Setup, ATrayFailureEndsStartUp) {
  TestFolder folder;
  auto shell = std::make_shared<FakeShell>();
  rt::Runtime runtime(1);
  StartupOptions options{.data_folder = folder.path(),
                         .launched_by_autostart = false,
                         .build_tray = []() -> Result<void> { return Error{"no tray"}; },
                         .system_stand_in = std::nullopt};
  auto state = setup_agent(shell, runtime, options);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "no tray");
  EXPECT_EQ(shell->windows_shown, 0);
  // The defaults were written before the tray was tried.
  EXPECT_EQ(read_bytes(folder / "settings.json"), "{\n  \"autostart\": true,\n  \"autoListen\": true\n}");
}

}  // namespace
}  // namespace quorvane

// The settings commands against a fake sign-in registration and a real settings file.

#include "core/page/settings_commands.hpp"

#include "core/fake_shell.hpp"
#include "core/test_folder.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using testing::FakeShell;

// Uses the same store setup as the page tests over a fresh temporary folder; file() reads the
// settings file's raw bytes for before-and-after comparison.
class SettingsCommands : public ::testing::Test {
 protected:
  SettingsCommands()
      : state_(load_known_devices(folder_ / "known_devices.json"), load_blocked_devices(folder_ / "blocked_devices.json"),
               load_manual_apps(folder_ / "manual_apps.json"), load_settings(folder_ / "settings.json")) {}

  std::string file() { return read_bytes(folder_ / "settings.json"); }

  TestFolder folder_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  AgentState state_;
};

TEST_F(SettingsCommands, AutostartChangesTheRegistrationThenTheSetting) {
  shell_->autostart = false;
  ASSERT_TRUE(set_autostart(shell_, state_, false));  // asked even when already off
  ASSERT_TRUE(set_autostart(shell_, state_, true));
  // changes records, in order, each registration request the shell received.
  EXPECT_EQ(shell_->changes, (std::vector<bool>{false, true}));
  // SettingsData holds autostart then auto_listen; auto_listen stays at its starting value, true.
  EXPECT_EQ(get_settings(state_), (SettingsData{true, true}));
  ASSERT_TRUE(set_autostart(shell_, state_, false));
  EXPECT_FALSE(shell_->autostart);
  EXPECT_EQ(get_settings(state_), (SettingsData{false, true}));
  EXPECT_EQ(load_settings(folder_ / "settings.json").autostart, false);
  EXPECT_TRUE(shell_->events().empty());
}

TEST_F(SettingsCommands, AFailedRegistrationChangeKeepsSettingAndFile) {
  ASSERT_TRUE(set_autostart(shell_, state_, false));
  const std::string before = file();
  // From here every registration change fails with this text, which the command prefixes with the
  // action it tried.
  shell_->change_error = "Permission denied (os error 13)";
  for (bool enabled : {true, false}) {
    auto r = set_autostart(shell_, state_, enabled);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("Could not ") + (enabled ? "enable" : "disable") +
                             " autostart: Permission denied (os error 13)");
  }
  EXPECT_EQ(get_settings(state_).autostart, false);
  // A byte-for-byte identical file shows that nothing was rewritten after the failure.
  EXPECT_EQ(file(), before);
}

TEST_F(SettingsCommands, AutoListenIsOnlyStored) {
  EXPECT_TRUE(set_auto_listen(state_, false));
  EXPECT_EQ(get_settings(state_), (SettingsData{true, false}));
  EXPECT_EQ(load_settings(folder_ / "settings.json").auto_listen, false);
  // Neither a registration request nor a start of the agent follows from this setting.
  EXPECT_TRUE(shell_->changes.empty());
  EXPECT_FALSE(state_.running());
}

}  // namespace
}  // namespace quorvane

/*
 * Builds the agent's state from the data folder's files and runs the one-time start-up.
 * load_agent_state reads the settings first and writes them back only when the file was missing,
 * then reads the trust list, the block list and the manual applications. setup_agent copies the
 * two settings it needs under the lock and releases it before calling into the shell, the tray and
 * the server.
 */
#include "shell/setup.hpp"

#include "base/log.hpp"
#include "core/net/server.hpp"
#include "core/page/settings_commands.hpp"

namespace quorvane {

std::unique_ptr<AgentState> load_agent_state(const std::optional<std::filesystem::path>& folder) {
  // With no folder, each name stays relative and resolves against the working directory.
  auto file = [&](const char* name) { return folder ? *folder / name : std::filesystem::path(name); };
  SettingsStore settings = load_settings(file("settings.json"));
  // A settings file that can't be written is logged; the defaults hold in memory.
  if (!settings.existed) (void)save_settings(settings);
  TrustStore trust = load_known_devices(file("known_devices.json"));
  BlockList blocked = load_blocked_devices(file("blocked_devices.json"));
  auto state = std::make_unique<AgentState>(std::move(trust), std::move(blocked),
                                            ManualAppStore{file("manual_apps.json"), {}}, std::move(settings));
  // The manual application store is passed in empty; loading is set up afterwards against the
  // state's own manual_apps member, and its handle is kept in manual_apps_loader.
  state->manual_apps_loader = load_manual_apps_behind(state->manual_apps, file("manual_apps.json"));
  return state;
}

std::optional<std::string> sync_autostart_registration(Shell& shell, bool desired) {
  auto enabled = shell.autostart_enabled();
  // A failed query and an answer of false both count as not enabled, so a desired true then calls
  // enable_autostart.
  const bool now = enabled && *enabled;
  if (desired == now) return std::nullopt;
  auto changed = desired ? shell.enable_autostart() : shell.disable_autostart();
  if (changed) return std::nullopt;
  log::warn(log::kApp, "could not sync autostart registration: {}", changed.error());
  return autostart_change_error(desired, changed.error());
}

bool launched_by_autostart(const std::vector<std::string_view>& args) {
  for (std::string_view arg : args)
    if (arg == "--autostart") return true;
  return false;
}

Result<std::unique_ptr<AgentState>> setup_agent(const AppHandle& app, rt::Runtime& runtime,
                                                const StartupOptions& options) {
  auto state = load_agent_state(options.data_folder);
  state->system_stand_in = options.system_stand_in;
  bool desired_autostart, auto_listen;
  {
    // A settings file that did not exist now holds the defaults, so "enabled" is wanted.
    auto settings = state->settings->lock();
    desired_autostart = settings->autostart;
    auto_listen = settings->auto_listen;
  }
  // The page shows the setting, and beside it why the registration does not match it.
  if (auto refused = sync_autostart_registration(*app, desired_autostart))
    state->settings->lock()->registration_error = std::move(refused);
  if (options.build_tray) {
    // The tray's error ends start-up before the window shows or the server starts, and the loaded
    // state is destroyed with the unique_ptr.
    if (auto tray = options.build_tray(); !tray) return Error{tray.error()};
  }
  if (!options.launched_by_autostart) app->show_main_window();
  if (auto_listen) {
    if (auto started = start_server(app, *state, runtime); !started)
      log::warn(log::kApp, "auto-listen on launch failed: {}", started.error());
  }
  return state;
}

}  // namespace quorvane

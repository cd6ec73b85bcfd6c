#include "core/page/settings_commands.hpp"

namespace quorvane {

SettingsData get_settings(AgentState& state) {
  auto settings = state.settings->lock();
  return SettingsData{settings->autostart, settings->auto_listen};
}

Result<void> set_autostart(const AppHandle& app, AgentState& state, bool enabled) {
  const char* verb = enabled ? "enable" : "disable";
  if (!app) return Error{std::string("Could not ") + verb + " autostart: no desktop shell"};
  // No lock is held while the registration changes: it may take a while.
  auto changed = enabled ? app->enable_autostart() : app->disable_autostart();
  if (!changed) return Error{std::string("Could not ") + verb + " autostart: " + changed.error()};
  auto settings = state.settings->lock();
  settings->autostart = enabled;
  return save_settings(*settings);
}

Result<void> set_auto_listen(AgentState& state, bool enabled) {
  auto settings = state.settings->lock();
  settings->auto_listen = enabled;
  return save_settings(*settings);
}

}  // namespace quorvane

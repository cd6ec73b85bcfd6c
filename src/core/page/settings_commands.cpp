/*
 * Reads and writes the settings under their lock. Only set_autostart calls the shell, and it does
 * so before taking the lock.
 */
#include "core/page/settings_commands.hpp"

namespace quorvane {

SettingsData get_settings(AgentState& state) {
  auto settings = state.settings->lock();
  return SettingsData{settings->autostart, settings->auto_listen};
}

std::optional<std::string> autostart_registration_error(AgentState& state) {
  // The lock lasts only for this expression, and the optional is returned as a copy.
  return state.settings->lock()->registration_error;
}

std::string autostart_change_error(bool enabled, std::string_view cause) {
  return std::string("Could not ") + (enabled ? "enable" : "disable") + " autostart: " + std::string(cause);
}

Result<void> set_autostart(const AppHandle& app, AgentState& state, bool enabled) {
  // Returns before any registration or setting changes.
  if (!app) return Error{autostart_change_error(enabled, "no desktop shell")};
  // No lock is held while the registration changes: it may take a while.
  auto changed = enabled ? app->enable_autostart() : app->disable_autostart();
  if (!changed) return Error{autostart_change_error(enabled, changed.error())};
  // Memory changes before the save, here and in set_auto_listen, so a failed save still leaves the
  // new value in memory.
  auto settings = state.settings->lock();
  settings->autostart = enabled;
  settings->registration_error.reset();
  return save_settings(*settings);
}

Result<void> set_auto_listen(AgentState& state, bool enabled) {
  auto settings = state.settings->lock();
  settings->auto_listen = enabled;
  return save_settings(*settings);
}

}  // namespace quorvane

#include "shell/setup.hpp"

namespace quorvane {

std::unique_ptr<AgentState> load_agent_state(const std::optional<std::filesystem::path>& folder) {
  auto file = [&](const char* name) { return folder ? *folder / name : std::filesystem::path(name); };
  SettingsStore settings = load_settings(file("settings.json"));
  if (!settings.existed) save_settings(settings);
  TrustStore trust = load_known_devices(file("known_devices.json"));
  BlockList blocked = load_blocked_devices(file("blocked_devices.json"));
  ManualAppStore manual = load_manual_apps(file("manual_apps.json"));
  return std::make_unique<AgentState>(std::move(trust), std::move(blocked), std::move(manual), std::move(settings));
}

}  // namespace quorvane

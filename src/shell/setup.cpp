#include "shell/setup.hpp"

namespace quorvane {

std::unique_ptr<AgentState> load_agent_state(const std::optional<std::filesystem::path>& folder) {
  auto file = [&](const char* name) { return folder ? *folder / name : std::filesystem::path(name); };
  SettingsStore settings;
  settings.path = file("settings.json");
  TrustStore trust;
  trust.path = file("known_devices.json");
  BlockList blocked;
  blocked.path = file("blocked_devices.json");
  ManualAppStore manual;
  manual.path = file("manual_apps.json");
  return std::make_unique<AgentState>(std::move(trust), std::move(blocked), std::move(manual), std::move(settings));
}

}  // namespace quorvane

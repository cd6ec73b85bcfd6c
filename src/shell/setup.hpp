#pragma once
// The start-up steps every window shell runs once, on its main thread, when its event loop
// is ready: load the settings (writing settings.json when it did not exist), then the trust
// list, the block list and the manual applications, in that order; build the agent's
// state; make the sign-in registration match the autostart setting; build the tray; show
// the window unless started with "--autostart"; listen at once when the setting says so.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/shell.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace rt {
class Runtime;
}

std::unique_ptr<AgentState> load_agent_state(const std::optional<std::filesystem::path>& folder);

// Enables or disables the registration only where its state differs from `desired`; a
// failed query counts as not enabled. A failure is logged, and answered as the page's
// switch would answer it ("Could not enable autostart: <cause>"); start-up goes on.
std::optional<std::string> sync_autostart_registration(Shell& shell, bool desired);

// Some argument, the program path included, is exactly "--autostart" (case and length).
bool launched_by_autostart(const std::vector<std::string_view>& args);

struct StartupOptions {
  std::optional<std::filesystem::path> data_folder;
  bool launched_by_autostart = false;
  // Builds the tray icon and its menu; its error ends start-up. None for a shell without one.
  std::function<Result<void>()> build_tray;
  // A test host's stand-in for the PC (AgentState::system_stand_in), set before any start.
  std::optional<SystemStandIn> system_stand_in;
};

// The whole start-up; blocks on the server start when listening on launch. The state lives
// for the rest of the process. Fails only with the tray's error.
Result<std::unique_ptr<AgentState>> setup_agent(const AppHandle& app, rt::Runtime& runtime,
                                                const StartupOptions& options);

}  // namespace quorvane

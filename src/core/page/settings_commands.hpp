#pragma once
// The page's commands on the two settings. Run on the main thread; the settings file is
// rewritten while its lock is held. No window events.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/shell.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The values held in memory; the file is not read again.
SettingsData get_settings(AgentState& state);

// Why the sign-in registration does not match the autostart setting, when the start-up
// could not make it so (SettingsStore::registration_error); the page shows it at load.
std::optional<std::string> autostart_registration_error(AgentState& state);

// The error of a registration change that failed: "Could not enable autostart: <cause>"
// ("disable" when `enabled` is false).
std::string autostart_change_error(bool enabled, std::string_view cause);

// Enables or disables the sign-in registration (whatever its state), then stores the
// setting; the registration then matches it (registration_error is cleared). "Could not
// enable autostart: <cause>" (or "disable") when the registration can't be changed; the
// setting and the file then stay as they were. "Could not save …"
// when the file could not be written: the setting is changed in memory all the same.
Result<void> set_autostart(const AppHandle& app, AgentState& state, bool enabled);

// Only stored: the value applies from the next launch. Fails as set_autostart's save.
Result<void> set_auto_listen(AgentState& state, bool enabled);

}  // namespace quorvane

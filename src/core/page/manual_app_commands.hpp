#pragma once
// The page's commands on the applications added by hand. Run on the main thread; each
// takes the manual-application lock at most once and emits after releasing it. Adding and
// removing fail only when the file could not be written ("Could not save …"): the change is
// made and announced all the same, and the next save writes it. resolve_manual_app answers
// the resolution's own text.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/shell.hpp"
#include "system/resolved_app.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// {"appId","name","iconPath"} in that order; iconPath is null when there is none.
nlohmann::ordered_json resolved_app_json(const ResolvedApp& app);

// [{"appId","name"}…] in stored order (oldest first).
nlohmann::ordered_json list_manual_apps(AgentState& state);

// The name is trimmed of Unicode white space ("Application" when nothing is left); the id
// and the icon path are stored as given. Emits manual-apps-changed, always.
Result<void> add_manual_app(const AppHandle& app, AgentState& state, std::string app_id, const std::string& name,
                    std::optional<std::string> icon_path);

// Emits manual-apps-changed only when an entry was removed.
Result<void> remove_manual_app(const AppHandle& app, AgentState& state, const std::string& app_id);

// Opens the "Add application" dialog and returns at once; the outcome arrives later as
// manual-app-picked or manual-app-error (nothing when the dialog is cancelled).
void pick_manual_app(const AppHandle& app);

// The dialog's callback; any thread, touches no agent state.
void on_manual_app_picked(const AppHandle& app, const std::optional<std::filesystem::path>& picked);

Result<ResolvedApp> resolve_manual_app(const std::filesystem::path& path);

}  // namespace quorvane

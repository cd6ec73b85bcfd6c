/*
 * Translates between the manual-application store, the file resolver and the page's JSON events.
 * Each store access is a scoped lock, and events are emitted only after it is released.
 */
#include "core/page/manual_app_commands.hpp"

#include "system/entry_points.hpp"
#include "text/unicode_case.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

std::string compact(const nlohmann::ordered_json& j) {
  // Indent -1 gives a single line. The replace handler swaps out invalid UTF-8 instead of
  // throwing, so a bad name or path still serializes.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

nlohmann::ordered_json resolved_app_json(const ResolvedApp& app) {
  nlohmann::ordered_json j;
  j["appId"] = app.app_id;
  j["name"] = app.name;
  // iconPath is always present, holding null when there is no path; it is never left out.
  j["iconPath"] = app.icon_path ? nlohmann::ordered_json(*app.icon_path) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json list_manual_apps(AgentState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  auto store = state.manual_apps->lock();
  for (const auto& app : store->apps) {
    nlohmann::ordered_json item;
    item["appId"] = app.app_id;
    item["name"] = app.name;
    out.push_back(std::move(item));
  }
  return out;
}

Result<void> add_manual_app(const AppHandle& app, AgentState& state, std::string app_id, const std::string& name,
                            std::optional<std::string> icon_path) {
  std::string trimmed(text::trim_unicode_white_space(name));
  // Example: "  Foo " is stored as "Foo", and a name made only of spaces becomes "Application".
  if (trimmed.empty()) trimmed = "Application";
  Result<void> saved;
  {
    auto store = state.manual_apps->lock();
    if (auto added = upsert_manual_app(*store, std::move(app_id), std::move(trimmed), std::move(icon_path)); !added)
      saved = Error{added.error()};
  }
  emit_event(app, "manual-apps-changed", "null");
  return saved;
}

Result<void> remove_manual_app(const AppHandle& app, AgentState& state, const std::string& app_id) {
  ManualAppRemoval removal;
  {
    auto store = state.manual_apps->lock();
    removal = remove_manual_app_entry(*store, app_id);
  }
  if (removal.removed) emit_event(app, "manual-apps-changed", "null");
  return removal.saved;
}

void pick_manual_app(const AppHandle& app) {
  // Without a shell handle, no dialog opens and no event ever arrives.
  if (!app) return;
  Shell::FileDialog dialog{"Add application", "Applications", {"exe", "lnk", "url"}};
  // The handle is captured by copy, so the callback can use it after this call returns.
  app->pick_file(std::move(dialog),
                 [app](std::optional<std::filesystem::path> picked) { on_manual_app_picked(app, picked); });
}

void on_manual_app_picked(const AppHandle& app, const std::optional<std::filesystem::path>& picked) {
  if (!picked) return;
  auto resolved = resolve_app_file(*picked);
  if (resolved) {
    emit_event(app, "manual-app-picked", compact(resolved_app_json(*resolved)));
  } else {
    // The resolver's error text is sent as a JSON string.
    emit_event(app, "manual-app-error", compact(nlohmann::ordered_json(resolved.error())));
  }
}

Result<ResolvedApp> resolve_manual_app(const std::filesystem::path& path) { return resolve_app_file(path); }

}  // namespace quorvane

#include "core/stores/manual_app_store.hpp"

#include <array>

#include "core/stores/store_file.hpp"
#include "text/ascii_case.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> kManualAppFields = {"app_id", "name", "source", "icon_path"};

// Takes the element apart (10,000 applications load at start-up: no copy of each text).
std::optional<ManualApp> read_manual_app(ordered_json& element) {
  auto fields = record_fields(element, kManualAppFields, 2);
  if (!fields) return std::nullopt;
  auto app_id = take_string_field(*(*fields)[0]);
  auto name = take_string_field(*(*fields)[1]);
  if (!app_id || !name) return std::nullopt;
  ManualApp app{std::move(*app_id), std::move(*name), default_app_source(), std::nullopt};
  if (ordered_json* source = (*fields)[2]) {
    auto text = take_string_field(*source);
    if (!text) return std::nullopt;
    app.source = std::move(*text);
  }
  if (ordered_json* icon_path = (*fields)[3]; icon_path && !icon_path->is_null()) {
    app.icon_path = take_string_field(*icon_path);
    if (!app.icon_path) return std::nullopt;
  }
  return app;
}

std::size_t remove_matching(ManualAppStore& store, std::string_view app_id) {
  return std::erase_if(store.apps, [&](const ManualApp& a) { return text::ascii_iequals(a.app_id, app_id); });
}

}  // namespace

ManualAppStore load_manual_apps(const std::filesystem::path& path) {
  auto loaded = load_record_list<ManualApp>(path, kManualAppFields, read_manual_app);
  ManualAppStore store{path, std::move(loaded.records)};
  store.load_failed = loaded.load_failed;
  return store;
}

void save_manual_apps(ManualAppStore& store) {
  ordered_json document = ordered_json::array();
  for (const ManualApp& a : store.apps) {
    ordered_json icon_path = a.icon_path ? ordered_json(*a.icon_path) : ordered_json(nullptr);
    document.push_back({{"app_id", a.app_id},
                        {"name", a.name},
                        {"source", a.source},
                        {"icon_path", std::move(icon_path)}});
  }
  save_store_file(store.path, store_text(document), store.load_failed);
}

ManualApp upsert_manual_app(ManualAppStore& store, std::string app_id, std::string name,
                            std::optional<std::string> icon_path) {
  remove_matching(store, app_id);
  store.apps.push_back(ManualApp{std::move(app_id), std::move(name), default_app_source(), std::move(icon_path)});
  ManualApp added = store.apps.back();
  save_manual_apps(store);
  return added;
}

bool remove_manual_app_entry(ManualAppStore& store, std::string_view app_id) {
  if (remove_matching(store, app_id) == 0) return false;
  save_manual_apps(store);
  return true;
}

}  // namespace quorvane

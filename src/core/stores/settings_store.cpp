#include "core/stores/settings_store.hpp"

#include <array>

#include "core/stores/store_file.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 2> kSettingsFields = {"autostart", "autoListen"};

std::optional<SettingsData> read_settings(const ordered_json& document) {
  auto fields = record_fields(document, kSettingsFields, 0);
  if (!fields) return std::nullopt;
  SettingsData settings;
  for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
    const ordered_json* value = (*fields)[i];
    if (value == nullptr) continue;
    if (!value->is_boolean()) return std::nullopt;
    (i == 0 ? settings.autostart : settings.autoListen) = value->get<bool>();
  }
  return settings;
}

}  // namespace

void to_json(ordered_json& json, const SettingsData& settings) {
  json = ordered_json{{"autostart", settings.autostart}, {"autoListen", settings.autoListen}};
}

SettingsStore load_settings(const std::filesystem::path& path) {
  SettingsStore store{path};
  StoreDocument document = read_store_document(path, kSettingsFields, 0);
  store.existed = document.present;
  std::optional<SettingsData> settings;
  if (document.value) settings = read_settings(*document.value);
  if (settings) {
    store.autostart = settings->autostart;
    store.auto_listen = settings->autoListen;
  }
  store.load_failed = document.present && !settings;
  return store;
}

void save_settings(SettingsStore& store) {
  const ordered_json document = SettingsData{store.autostart, store.auto_listen};
  save_store_file(store.path, store_text(document), store.load_failed);
}

}  // namespace quorvane

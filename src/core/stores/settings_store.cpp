/*
 * Reads and writes the two boolean settings with the shared store-file helpers. load_settings
 * reads the document strictly, with the record at depth 0, and read_settings then takes each field
 * from an object or a positional array. A refusal at either step is logged, sets load_failed and
 * leaves the defaults. save_settings turns the store's values into the document through to_json
 * and passes its text to save_store.
 */
#include "core/stores/settings_store.hpp"

#include <array>

#include <fmt/format.h>

#include "core/stores/store_file.hpp"

namespace quorvane {
namespace {

using nlohmann::ordered_json;

constexpr std::array<std::string_view, 2> kSettingsFields = {"autostart", "autoListen"};

Result<SettingsData> read_settings(const ordered_json& document) {
  // No field is required: {} or [] keeps both defaults, and [false] sets only autostart to false.
  auto fields = record_fields(document, kSettingsFields, 0);
  if (!fields) return Error{"it is not a JSON object or array of the settings"};
  SettingsData settings;
  for (std::size_t i = 0; i < kSettingsFields.size(); ++i) {
    const ordered_json* value = (*fields)[i];
    if (value == nullptr) continue;
    if (!value->is_boolean()) return Error{fmt::format("{} is not true or false", kSettingsFields[i])};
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
  if (!document.present) return store;
  // A file with no document passes its refusal on as the error, so both failures share one
  // warning.
  Result<SettingsData> settings =
      document.value ? read_settings(*document.value) : Result<SettingsData>(Error{document.refusal});
  if (!settings) {
    warn_store_refused(path, settings.error(), "the default settings");
    store.load_failed = true;
    return store;
  }
  store.autostart = settings->autostart;
  store.auto_listen = settings->autoListen;
  return store;
}

Result<void> save_settings(SettingsStore& store, SaveLog log) {
  const ordered_json document = SettingsData{store.autostart, store.auto_listen};
  return save_store(store, store_text(document), log);
}

}  // namespace quorvane

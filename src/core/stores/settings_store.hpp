#pragma once
// The two settings and their file "settings.json". Loaded once at start-up; the settings
// commands change a field with the store's lock held and then save.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/stores/file_io.hpp"

#include <nlohmann/json_fwd.hpp>

namespace quorvane {

struct SettingsData {
  bool autostart = true;
  bool autoListen = true;

  bool operator==(const SettingsData&) const = default;
};

// {"autostart":…,"autoListen":…} in that order (the file and the get_settings answer).
void to_json(nlohmann::ordered_json& json, const SettingsData& settings);

struct SettingsStore {
  std::filesystem::path path;
  bool autostart = true;
  bool auto_listen = true;  // the key autoListen in the file
  bool existed = false;     // the file was present at load, loadable or not
  // The file was present but could not be loaded; see TrustStore::load_failed.
  bool load_failed = false;
  // Why the sign-in registration does not match `autostart`: the start-up could not make it
  // so ("Could not enable autostart: …"); none once a change of the setting made it match.
  // Never written to the file.
  std::optional<std::string> registration_error{};
  // See TrustStore::unsaved and on_unsaved.
  bool unsaved = false;
  std::function<void()> on_unsaved{};
};

// Reads the settings; both are true when the file is missing or unloadable (a null value
// included), each is true when its key is missing. Never writes the file.
SettingsStore load_settings(const std::filesystem::path& path);

// Rewrites the file from `autostart` and `auto_listen`; a failure as save_known_devices.
Result<void> save_settings(SettingsStore& store, SaveLog log = SaveLog::Warn);

}  // namespace quorvane

#pragma once
// Placeholder: the settings file is being built.
#include <filesystem>

namespace quorvane {

struct SettingsData {
  bool autostart = true;
  bool autoListen = true;
};

struct SettingsStore {
  std::filesystem::path path;
  bool autostart = true;
  bool auto_listen = true;
  bool existed = false;
};

}  // namespace quorvane

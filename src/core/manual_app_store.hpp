#pragma once
// Placeholder: the manual-application list and its file are being built.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct ManualApp {
  std::string app_id;
  std::string name;
  std::string source;
  std::optional<std::string> icon_path;
};

struct ManualAppStore {
  std::filesystem::path path;
  std::vector<ManualApp> apps;
};

}  // namespace quorvane

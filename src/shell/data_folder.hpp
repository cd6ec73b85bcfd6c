#pragma once
// Where the agent keeps its four files: the per-user roaming application-data folder
// (Linux: $XDG_DATA_HOME, else ~/.local/share) joined with the bundle identifier.

#include <filesystem>
#include <optional>

namespace quorvane {

inline constexpr const char* kBundleIdentifier = "com.quorfen.quorvane.agent";

// None when the base folder can't be resolved (the files then go to the working directory).
std::optional<std::filesystem::path> data_folder();

}  // namespace quorvane

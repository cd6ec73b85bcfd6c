#pragma once
// Reading a shell shortcut (.lnk) file. The caller has initialised COM on its thread.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::windows {

// The target path stored in the shortcut, unresolved (whether or not it still exists),
// with unpaired surrogates replaced by U+FFFD; none when the file cannot be loaded or
// stores no file-system path.
std::optional<std::string> shortcut_target(const std::filesystem::path& path);

}  // namespace quorvane::windows

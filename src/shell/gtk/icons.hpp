#pragma once
// The window's and the tray's pictures (src/shell/icons/), built into the executable.

#include "shell/web_assets.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::gtk {

// Generated at build time from src/shell/icons/ (empty when the folder has no files).
std::span<const EmbeddedFile> embedded_icon_files();

inline std::optional<WebAsset> find_icon(std::string_view name) {
  for (const auto& file : embedded_icon_files())
    if (file.path == name) return WebAsset{file.path, mime_type_for(file.path), false, file.bytes};
  return std::nullopt;
}

// The tray's picture as a file of this user's own ("quorvane-tray.png" in the runtime
// folder's "quorvane-agent"), for the desktop services that take a picture by name or path:
// the tray host and the notification server. Written again on every call (the same bytes).
std::optional<std::filesystem::path> tray_picture_file();

}  // namespace quorvane::gtk

#pragma once
// The window's and the tray's pictures (src/shell/icons/), built into the executable.

#include "shell/web_assets.hpp"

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

}  // namespace quorvane::gtk

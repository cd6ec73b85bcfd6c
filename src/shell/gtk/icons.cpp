/*
 * Writes the embedded tray picture into the user's runtime folder and returns its path. It returns
 * nothing when the picture is missing, the folder can't be made or the write fails.
 */
#include "shell/gtk/icons.hpp"

#include "core/stores/file_io.hpp"

#include <glib.h>

#include <system_error>

namespace quorvane::gtk {

std::optional<std::filesystem::path> tray_picture_file() {
  auto icon = find_icon("tray-32.png");
  if (!icon) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "quorvane-agent";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::nullopt;
  const auto file = folder / "quorvane-tray.png";
  if (!replace_file(file, icon->text())) return std::nullopt;
  return file;
}

}  // namespace quorvane::gtk

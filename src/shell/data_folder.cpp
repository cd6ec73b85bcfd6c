/*
 * Resolves the per-user base data folder and appends the bundle identifier. Windows asks the shell
 * for roaming application data; elsewhere XDG_DATA_HOME is tried first, then HOME/.local/share.
 */
#include "shell/data_folder.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <cstdlib>
#endif

namespace quorvane {

std::optional<std::filesystem::path> data_folder() {
#ifdef _WIN32
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  std::optional<std::filesystem::path> base;
  if (SUCCEEDED(hr) && raw) base = std::filesystem::path(raw);
  CoTaskMemFree(raw);
  if (!base) return std::nullopt;
  return *base / kBundleIdentifier;
#else
  // Only an absolute XDG_DATA_HOME counts; a relative or empty one falls through to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / kBundleIdentifier;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / kBundleIdentifier;
  return std::nullopt;
#endif
}

}  // namespace quorvane

// The running applications with a switchable window, for the open-windows feed.
#include <windows.h>

#include "system/open_app_list.hpp"
#include "system/windows/operations.hpp"
#include "system/windows/window_queries.hpp"

namespace quorvane::windows {
namespace {

BOOL CALLBACK collect_window_proc(HWND window, LPARAM context) {
  auto* paths = reinterpret_cast<std::vector<std::string>*>(context);
  if (!is_switchable_window(window)) return TRUE;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  // The agent's own windows never appear.
  if (process_id == 0 || process_id == GetCurrentProcessId()) return TRUE;
  if (auto path = process_image_path(process_id)) paths->push_back(std::move(*path));
  return TRUE;
}

}  // namespace

std::vector<OpenApp> list_open_apps() {
  // The foreground window need not pass the filter: it may be the agent's own.
  std::optional<std::string> foreground_path;
  if (HWND foreground = GetForegroundWindow(); foreground != nullptr) foreground_path = window_process_path(foreground);
  std::vector<std::string> paths;  // Z order, topmost first
  EnumWindows(collect_window_proc, reinterpret_cast<LPARAM>(&paths));
  return build_open_apps(paths, foreground_path);
}

}  // namespace quorvane::windows

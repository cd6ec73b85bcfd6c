#pragma once
// Window and process queries shared by launching, the open-application list and focusing.
// Blocking Win32 calls; any thread.

#include <windows.h>

#include <optional>
#include <string>

namespace quorvane::windows {

// A window a user could switch to: visible, titled, not owned, not a tool window and not
// cloaked (a failed cloak query counts as not cloaked), tested in that order.
bool is_switchable_window(HWND window);

// The full Win32 image path of a process, or nothing when it can't be opened or read
// (the path and its terminating NUL must fit 260 UTF-16 units).
std::optional<std::string> process_image_path(DWORD process_id);

// The image path of the process that owns a window.
std::optional<std::string> window_process_path(HWND window);

// Restores or shows the window, then brings it to the top and to the foreground, attached
// to the foreground thread's input for the moment when that is another thread's.
void bring_to_front(HWND window);

}  // namespace quorvane::windows

/*
 * Answers questions about top-level windows and the processes behind them with blocking Win32
 * calls and no shared state. window_process_path turns a window into its process id and hands that
 * to process_image_path. is_switchable_window runs the cheap style tests before the DWM query.
 * bring_to_front only changes visibility, z-order and foreground.
 */
#include "system/windows/window_queries.hpp"

#include <dwmapi.h>

#include "system/windows/wide_text.hpp"

namespace quorvane::windows {

bool is_switchable_window(HWND window) {
  if (!IsWindowVisible(window)) return false;
  if (GetWindowTextLengthW(window) == 0) return false;
  if (GetWindow(window, GW_OWNER) != nullptr) return false;
  if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return false;
  DWORD cloaked = 0;
  // Wine has no DWM and answers E_NOTIMPL: the value then stays 0.
  DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked);
  return cloaked == 0;
}

std::optional<std::string> process_image_path(DWORD process_id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return std::nullopt;
  wchar_t buffer[MAX_PATH];
  // In, the buffer's room; out, the units written without the NUL, so from_wide reads exactly the
  // path.
  DWORD size = MAX_PATH;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
  // Closed before ok is tested, so both outcomes release the handle.
  CloseHandle(process);
  if (!ok) return std::nullopt;
  return from_wide(buffer, size);
}

std::optional<std::string> window_process_path(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  // A zero id means no process to open.
  if (process_id == 0) return std::nullopt;
  return process_image_path(process_id);
}

void bring_to_front(HWND window) {
  // SW_SHOW would leave a minimized window iconic.
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  const DWORD own_thread = GetCurrentThreadId();
  DWORD foreground_thread = 0;
  if (HWND foreground = GetForegroundWindow(); foreground != nullptr)
    foreground_thread = GetWindowThreadProcessId(foreground, nullptr);
  // The system lets a thread take the foreground only while it shares the input state of
  // the thread that has it.
  const bool attached = foreground_thread != 0 && foreground_thread != own_thread &&
                        AttachThreadInput(own_thread, foreground_thread, TRUE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  // Detached only when the attach succeeded.
  if (attached) AttachThreadInput(own_thread, foreground_thread, FALSE);
}

}  // namespace quorvane::windows

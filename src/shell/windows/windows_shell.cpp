/*
 * Implements the Windows shell by running cross-thread work on the main thread through a
 * message-only window. post_to_main wraps each task in a heap-allocated std::function whose
 * pointer travels in the message's lparam; task_window_proc takes ownership of it and runs it.
 * Page events are formatted on the caller's thread, then posted so that send_to_page reaches the
 * web view on the main thread, once set_main_window has stored it. Window-state queries read the
 * atomic window pointer directly. Autostart is delegated to the sign-in registration under
 * kSignInEntryName.
 */
#include "shell/windows/windows_shell.hpp"

#include "base/log.hpp"
#include "shell/bridge.hpp"
#include "shell/sign_in_rule.hpp"
#include "shell/toast_content.hpp"
#include "shell/windows/executable_path.hpp"
#include "shell/windows/file_dialog.hpp"
#include "shell/windows/sign_in_registration.hpp"
#include "shell/windows/toast.hpp"
#include "shell/windows/webview_window.hpp"
#include "system/entry_points.hpp"

#include <utility>

namespace quorvane::windows {

namespace {

constexpr wchar_t kTaskWindowClass[] = L"QuorvaneAgentTasks";
// The private message that carries one task; its lparam is an owning pointer to a
// std::function<void()>.
constexpr UINT kRunTask = WM_APP + 2;

}  // namespace

WindowsShell::WindowsShell() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &WindowsShell::task_window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kTaskWindowClass;
  RegisterClassExW(&window_class);
  // HWND_MESSAGE makes a message-only window: never shown and only receiving posted messages,
  // which are dispatched on the thread that created it.
  task_window_ = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!task_window_) log::error(log::kApp, "could not create the main thread's task window");
}

WindowsShell::~WindowsShell() {
  if (task_window_) DestroyWindow(task_window_);
}

LRESULT CALLBACK WindowsShell::task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Taking ownership first frees the task however it ends; exceptions are caught so none escapes
    // the window procedure.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    try {
      (*task)();
    } catch (const std::exception& e) {
      log::error(log::kApp, "main-thread task failed: {}", e.what());
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void WindowsShell::post_to_main(std::function<void()> task) {
  auto* posted = new std::function<void()>(std::move(task));
  // When there is no window or posting fails, the procedure never sees the pointer, so it is freed
  // here; otherwise ownership passes to task_window_proc.
  if (!task_window_ || !PostMessageW(task_window_, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) {
    log::warn(log::kApp, "could not post work to the main thread");
    delete posted;
  }
}

void WindowsShell::send_to_page(const std::string& message) {
  if (WebViewWindow* window = main_window_.load()) window->post_json(message);
}

bool WindowsShell::emit(std::string_view event, std::string payload_json) {
  // WebView2 may only be called on the main thread; the message is built here, as data.
  std::string message = event_message(event, payload_json);
  post_to_main([this, message = std::move(message)] { send_to_page(message); });
  // Reports only whether a task window exists, not whether the message was posted or reached the
  // page.
  return task_window_ != nullptr;
}

std::optional<Shell::WindowState> WindowsShell::main_window_state() {
  // These queries read window state the system keeps for every thread; no need to ask the
  // main thread (which may be busy starting the server).
  WebViewWindow* main = main_window_.load();
  const HWND window = main ? main->hwnd() : nullptr;
  if (!window) return std::nullopt;
  WindowState state;
  state.visible = IsWindowVisible(window) != FALSE;
  state.minimized = IsIconic(window) != FALSE;
  // Focus means being the system's foreground window.
  state.focused = GetForegroundWindow() == window;
  return state;
}

Result<void> WindowsShell::show_toast(std::string_view title, std::string_view text) {
  // The activation callback does not touch the window itself; it posts show_main_window to the
  // main thread.
  return windows::show_toast(toast_app_id(executable_folder()), toast_xml(title, text),
                             [this] { post_to_main([this] { show_main_window(); }); });
}

void WindowsShell::show_main_window() {
  WebViewWindow* main = main_window_.load();
  const HWND window = main ? main->hwnd() : nullptr;
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  // A minimized window stays iconic after SW_SHOW, so it is restored as a second step.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetFocus(window);
  focus_window(window);
}

void WindowsShell::pick_file(FileDialog dialog, FilePicked on_picked) {
  FileDialogOptions options{std::move(dialog.title), std::move(dialog.filter_name), std::move(dialog.extensions)};
  // Shown after the calling command has answered: from the main thread's queue, then on a
  // thread of its own.
  post_to_main([options = std::move(options), on_picked = std::move(on_picked)]() mutable {
    pick_file_async(std::move(options), std::move(on_picked));
  });
}

Result<bool> WindowsShell::autostart_enabled() { return sign_in_enabled(kSignInEntryName); }

Result<void> WindowsShell::enable_autostart() {
  const auto path = executable_path();
  // Without the executable's path there is nothing to register for sign-in.
  if (!path) return Error{"The program's own path is unknown."};
  return enable_sign_in(kSignInEntryName, *path);
}

Result<void> WindowsShell::disable_autostart() { return disable_sign_in(kSignInEntryName); }

}  // namespace quorvane::windows

#pragma once
// The Windows desktop shell behind the core's Shell interface: window events go to the
// WebView2 page, work for the main thread goes through a message-only window, and the
// tray, toast, file dialog and sign-in entry are the Windows ones.

#include "core/shell.hpp"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace quorvane::windows {

class WebViewWindow;

class WindowsShell final : public Shell {
 public:
  // Creates the message-only window; main thread, before the event loop runs.
  WindowsShell();
  ~WindowsShell() override;

  // The main window; set once on the main thread when it exists.
  void set_main_window(WebViewWindow* window) { main_window_.store(window); }

  // Sends one bridge message to the page; main thread. Dropped while there is no page.
  void send_to_page(const std::string& message);

  bool emit(std::string_view event, std::string payload_json) override;
  std::optional<WindowState> main_window_state() override;
  Result<void> show_toast(std::string_view title, std::string_view text) override;
  void show_main_window() override;
  void post_to_main(std::function<void()> task) override;
  void pick_file(FileDialog dialog, FilePicked on_picked) override;
  Result<bool> autostart_enabled() override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;

 private:
  static LRESULT CALLBACK task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND task_window_ = nullptr;
  // Read by runtime workers (the toast's window query) while the main thread sets it.
  std::atomic<WebViewWindow*> main_window_{nullptr};
};

}  // namespace quorvane::windows

#pragma once
// The notification-area icon with its two-item menu. Main thread only: the icon belongs to
// a hidden top-level window of its own (a message-only window never sees TaskbarCreated,
// the broadcast after which the icon must be added again).

#include "base/result.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvane::windows {

class TrayIcon {
 public:
  // `on_show` runs for the left button's release and the menu's "Show / Open"; `on_quit`
  // for the menu's "Quit". Both on the main thread.
  struct Handlers {
    std::function<void()> on_show;
    std::function<void()> on_quit;
  };

  // Adds the icon (the image is copied; the caller keeps its own). The error text when
  // the window or the icon can't be made.
  static Result<std::unique_ptr<TrayIcon>> create(HICON image, std::wstring tooltip, Handlers handlers);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The window that owns the icon (tests send it the taskbar's messages).
  HWND window() const { return window_; }
  // The message through which the icon reports the mouse.
  static constexpr UINT kCallbackMessage = WM_APP + 1;
  // The menu's two items, as the command ids TrackPopupMenu returns.
  enum MenuItem : UINT { kShow = 1, kQuit = 2 };

  // What a menu choice does; public so that the menu's outcome can be tested without a
  // user to click it.
  void on_menu_item(UINT item);

 private:
  TrayIcon(HICON image, std::wstring tooltip, Handlers handlers);
  bool add();
  void show_menu();
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  HICON image_ = nullptr;
  std::wstring tooltip_;
  Handlers handlers_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
};

}  // namespace quorvane::windows

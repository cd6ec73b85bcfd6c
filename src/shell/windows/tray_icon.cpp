/*
 * Puts one icon in the notification area, owned by a hidden tool window of a class registered
 * here. create registers the class, builds the TrayIcon with a copy of the image, and creates the
 * window with the object as its creation parameter. window_proc finds the object again through
 * GWLP_USERDATA, turns icon clicks into on_show or the menu, and turns TaskbarCreated into a fresh
 * add. The destructor removes the icon, detaches and destroys the window, and frees the copied
 * image.
 */
#include "shell/windows/tray_icon.hpp"

#include "base/log.hpp"
#include "text/os_error.hpp"

#include <shellapi.h>

namespace quorvane::windows {

namespace {

constexpr wchar_t kWindowClass[] = L"QuorvaneAgentTray";
constexpr UINT kIconId = 1;

// Shell_NotifyIconW identifies an icon by its window and id, so every call starts from this.
NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kIconId;
  return data;
}

}  // namespace

TrayIcon::TrayIcon(HICON image, std::wstring tooltip, Handlers handlers)
    : image_(CopyIcon(image)), tooltip_(std::move(tooltip)), handlers_(std::move(handlers)) {}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(HICON image, std::wstring tooltip, Handlers handlers) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &TrayIcon::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  // A second TrayIcon in the same process reuses the class already registered.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"Could not create the tray window: " + text::last_os_error_text()};

  std::unique_ptr<TrayIcon> tray(new TrayIcon(image, std::move(tooltip), std::move(handlers)));
  // CopyIcon runs in the constructor; a null copy is caught here, and the unique_ptr's destructor
  // releases whatever was made.
  if (!tray->image_) return Error{"Could not copy the tray image: " + text::last_os_error_text()};
  // Zero when registration fails; window_proc then refuses to match it.
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // A hidden top-level tool window: it gets the TaskbarCreated broadcast and serves as
  // the foreground window that TrackPopupMenu needs, and never shows in the taskbar.
  tray->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Quorvane Agent tray", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, tray.get());
  if (!tray->window_) return Error{"Could not create the tray window: " + text::last_os_error_text()};
  // On failure the destructor still destroys the window; added_ stays false, so only the icon
  // removal is skipped.
  if (!tray->add()) return Error{"Could not add the tray icon (Shell_NotifyIconW failed)."};
  return tray;
}

TrayIcon::~TrayIcon() {
  if (added_) {
    NOTIFYICONDATAW data = icon_data(window_);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_) {
    // The pointer is cleared first, so messages sent during DestroyWindow don't reach the object
    // being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (image_) DestroyIcon(image_);
}

bool TrayIcon::add() {
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = image_;
  // lstrcpynW truncates the tooltip to the tip buffer and null-terminates it.
  lstrcpynW(data.szTip, tooltip_.c_str(), static_cast<int>(std::size(data.szTip)));
  added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return added_;
}

void TrayIcon::show_menu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kShow, L"Show / Open");
  AppendMenuW(menu, MF_STRING, kQuit, L"Quit");
  POINT cursor{};
  GetCursorPos(&cursor);
  // Without the foreground, the menu would stay open after a click elsewhere.
  SetForegroundWindow(window_);
  // TPM_RETURNCMD makes the chosen command id the return value instead of posting WM_COMMAND, and
  // TPM_NONOTIFY suppresses notifications; zero means nothing was chosen.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, cursor.x, cursor.y, 0, window_, nullptr));
  // The posted empty message follows TrackPopupMenu's known requirement for notification-area
  // menus, so the next click behaves.
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  // The handler runs only after the menu is destroyed, so a Quit that posts WM_QUIT leaves no menu
  // behind.
  if (chosen) on_menu_item(chosen);
}

void TrayIcon::on_menu_item(UINT item) {
  if (item == kShow && handlers_.on_show) handlers_.on_show();
  if (item == kQuit && handlers_.on_quit) handlers_.on_quit();
}

LRESULT CALLBACK TrayIcon::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries the creation parameter; any message before it
  // has no object attached and falls to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray) {
    if (message == kCallbackMessage) {
      // The legacy form: lparam is the mouse message. Only the left button's release
      // shows the window; the right button's release opens the menu.
      if (LOWORD(lparam) == WM_LBUTTONUP && tray->handlers_.on_show) tray->handlers_.on_show();
      if (LOWORD(lparam) == WM_RBUTTONUP) tray->show_menu();
      return 0;
    }
    // The non-zero check keeps a failed registration from matching message zero.
    if (message == tray->taskbar_created_ && tray->taskbar_created_ != 0) {
      // Explorer restarted: its notification area forgot every icon.
      if (!tray->add()) log::warn(log::kApp, "could not add the tray icon again after the taskbar restarted");
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quorvane::windows

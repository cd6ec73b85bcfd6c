#pragma once
// The tray icon ("main-tray") with its two-item menu, through the desktop's
// StatusNotifierItem service (libayatana-appindicator). AppIndicator reports no clicks on
// the icon itself: a left click opens the menu, and a middle click runs "Show / Open".

#include "base/result.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace quorvane::gtk {

class Tray {
 public:
  virtual ~Tray() = default;
};

// Menu item ids: "show" runs `on_show`, "quit" runs `on_quit`; any other id is ignored.
using TrayMenuHandler = std::function<void(std::string_view id)>;

// Told, on the main thread, each time the icon's reach changes: true when a tray host's
// watcher has taken it, false when none will show it (no watcher on the session bus, a
// watcher that never took it, or one that went away). Nothing is told while the first
// answer is awaited.
using TrayReachHandler = std::function<void(bool shown)>;

// Builds the icon and its menu. Main thread.
Result<std::unique_ptr<Tray>> build_tray(TrayMenuHandler on_menu, TrayReachHandler on_reach);

}  // namespace quorvane::gtk

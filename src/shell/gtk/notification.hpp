#pragma once
// The pairing notification on Linux desktops (libnotify): its default action brings the
// main window forward. Main thread.

#include "base/result.hpp"

#include <functional>
#include <string_view>

namespace quorvane::gtk {

// Connects to the desktop's notification service once; false when there is none.
bool init_notifications();

// Shows a notification with `title` and `text` (plain text: escaped for the body's markup).
// `on_activate` runs on the main thread when the user clicks it.
Result<void> show_notification(std::string_view title, std::string_view text, std::function<void()> on_activate);

}  // namespace quorvane::gtk

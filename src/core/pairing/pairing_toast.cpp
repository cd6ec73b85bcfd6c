/*
 * Decides whether a phone waiting for approval needs a desktop toast, and shows one when it does.
 * Window state fields that could not be read fall back to visible, not minimized and not focused.
 */
#include "core/pairing/pairing_toast.hpp"

#include "base/log.hpp"

#include <string>

namespace quorvane {

bool pairing_toast_needed(const std::optional<Shell::WindowState>& window) {
  if (!window) return true;
  const bool visible = window->visible.value_or(true);
  const bool minimized = window->minimized.value_or(false);
  const bool focused = window->focused.value_or(false);
  // For example, a visible, unminimized window whose focus query failed still gets a toast.
  return !(visible && !minimized && focused);
}

void show_pairing_toast(const AppHandle& app, std::string_view phone_name) {
  if (!app || !pairing_toast_needed(app->main_window_state())) return;
  const std::string text = std::string(phone_name) + " wants to connect to this PC";
  if (auto shown = app->show_toast("Quorvane", text); !shown)
    log::warn(log::kServer, "pairing toast failed: {}", shown.error());
}

}  // namespace quorvane

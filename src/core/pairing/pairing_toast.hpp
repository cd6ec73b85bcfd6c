#pragma once
// The desktop toast for a phone that waits for the user's decision.

#include "core/shell.hpp"

#include <string_view>

namespace quorvane {

// No toast while the main window is visible, not minimized and focused. A failed
// visibility query counts as visible, a failed minimized query as not minimized, a failed
// focus query as not focused; no window at all means a toast.
bool pairing_toast_needed(const std::optional<Shell::WindowState>& window);

// Never fails toward its caller: a toast that can't be shown is logged.
void show_pairing_toast(const AppHandle& app, std::string_view phone_name);

}  // namespace quorvane

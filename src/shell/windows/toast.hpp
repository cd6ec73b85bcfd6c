#pragma once
// Desktop toasts through the Windows toast service (Windows.UI.Notifications).

#include "base/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::windows {

// Shows a toast of the given XML under the application id. `on_activated` runs on a
// thread of the toast service when the user clicks the toast: it must only post work.
// Any thread; initialises the Windows Runtime on it for the call. The error text ends in
// the failing call's HRESULT (Wine has no toast service: "Class not registered").
Result<void> show_toast(std::string_view app_id, std::string_view xml, std::function<void()> on_activated);

}  // namespace quorvane::windows

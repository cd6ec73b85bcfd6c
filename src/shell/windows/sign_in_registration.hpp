#pragma once
// The sign-in start entry in the current user's hive: a Run value that starts the agent
// with --autostart, and the StartupApproved twin that the system's start-up list keeps.
// Main thread (setup and set_autostart); each call opens and closes its keys.

#include "base/result.hpp"

#include <string_view>

namespace quorvane::windows {

// The Run value is present and the StartupApproved value lets it run. A missing Run key
// or value is "no"; other registry failures are errors.
Result<bool> sign_in_enabled(std::string_view name);

// Writes the Run value (the quoted executable path and --autostart), then, where the
// StartupApproved key exists, the 12-byte value that marks the entry as switched on.
Result<void> enable_sign_in(std::string_view name, std::string_view executable_path);

// Deletes the Run value only; an entry that is already gone counts as done.
Result<void> disable_sign_in(std::string_view name);

}  // namespace quorvane::windows

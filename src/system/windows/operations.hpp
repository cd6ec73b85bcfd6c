#pragma once
// The Windows work behind the slots of WindowsSystem other than the catalog. Each is a
// blocking free function, callable from several threads at once, that initialises COM on
// its own thread where it needs it. Error texts go back to the phone unchanged.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "system/system_ops.hpp"
#include "system/windows/icon_cache.hpp"

namespace quorvane {
struct ManualAppStore;
}

namespace quorvane::windows {

// Brings a running window of the target forward (true) or starts it (false).
Result<bool> launch_target(std::string_view target);

// The applications with a switchable top-level window, sorted by name.
std::vector<OpenApp> list_open_apps();

// Injects the key's press and release; values 6-10 are refused.
Result<void> send_media_key(SystemAction action);

// Schedules shutdown, restart, log-off or sleep, or locks at once; values 0-5 are refused.
Result<void> run_power_action(SystemAction action);

// The application's icon as a PNG file, remembered in `cache` for the object's life. A
// "url:" id takes its icon file from the manual application of that id.
std::optional<std::vector<std::uint8_t>> icon_png(const Shared<ManualAppStore>& manual_apps, IconCache& cache,
                                                  std::string_view app_id);

}  // namespace quorvane::windows

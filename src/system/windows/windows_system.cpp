#include "system/windows/windows_system.hpp"

#include <utility>

#include "core/manual_app_store.hpp"
#include "system/app_catalog.hpp"
#include "system/windows/installed_app_scan.hpp"
#include "system/windows/operations.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {

WindowsSystem::WindowsSystem(Shared<ManualAppStore> manual_apps, Scanner scanner)
    : manual_apps_(std::move(manual_apps)), scanner_(scanner ? std::move(scanner) : Scanner{scan_app_library}) {}

std::vector<AppEntry> WindowsSystem::init_app_library_cell() { return scanner_(); }

std::vector<AppEntry> WindowsSystem::app_library() {
  // The first caller scans; anyone who asks meanwhile (a phone during the pre-warm scan)
  // waits for that one scan instead of starting another.
  const std::vector<AppEntry>& scanned = app_library_cell_.get_or_init([this] { return init_app_library_cell(); });
  std::vector<AppEntry> manual;
  {
    // Held for the copy only: page commands that change the list must not wait for a merge.
    auto store = manual_apps_->lock();
    manual.reserve(store->apps.size());
    for (const ManualApp& app : store->apps) manual.push_back(AppEntry{app.name, app.app_id});
  }
  return merge_catalog(scanned, std::move(manual));
}

Result<bool> WindowsSystem::launch_app(std::string_view target) { return launch_target(target); }

std::optional<std::vector<std::uint8_t>> WindowsSystem::app_icon_png(std::string_view app_id) {
  return icon_png(manual_apps_, icon_cache_, app_id);
}

std::vector<OpenApp> WindowsSystem::open_apps() { return list_open_apps(); }

Result<void> WindowsSystem::press_media_key(SystemAction action) { return send_media_key(action); }

Result<void> WindowsSystem::power_action(SystemAction action) { return run_power_action(action); }

std::shared_ptr<SystemOps> make_system(Shared<ManualAppStore> manual_apps) {
  return std::make_shared<WindowsSystem>(std::move(manual_apps));
}

}  // namespace quorvane::windows

#include "system/windows/windows_system.hpp"

#include <utility>

#include "system/manual_apps.hpp"
#include "system/app_catalog.hpp"
#include "system/windows/installed_app_scan.hpp"
#include "system/windows/operations.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {

WindowsSystem::WindowsSystem(Shared<ManualAppStore> manual_apps, Scanner scanner)
    : manual_apps_(manual_apps),
      catalog_(std::move(manual_apps)),
      scanner_(scanner ? std::move(scanner) : Scanner{scan_app_library}) {}

std::vector<AppEntry> WindowsSystem::init_app_library_cell() { return scanner_(); }

std::vector<AppEntry> WindowsSystem::app_library() { return app_catalog()->entries(); }

std::shared_ptr<const AppCatalog> WindowsSystem::app_catalog() {
  // The first caller scans; anyone who asks meanwhile (a phone during the pre-warm scan)
  // waits for that one scan instead of starting another. The merge with the manual
  // applications is made again only when they have changed; the store's lock is held to
  // compare (and copy) them only, never during a merge.
  const std::vector<AppEntry>& scanned = app_library_cell_.get_or_init([this] { return init_app_library_cell(); });
  return catalog_.get(scanned);
}

std::shared_ptr<const AppCatalog> WindowsSystem::ready_app_catalog() {
  const std::vector<AppEntry>* scanned = app_library_cell_.get_if_ready();
  return scanned ? catalog_.current(*scanned) : nullptr;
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

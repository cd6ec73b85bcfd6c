#include "system/portable/portable_system.hpp"

#include <utility>

#include "system/manual_apps.hpp"
#include "system/app_catalog.hpp"
#include "system/catalog_cache.hpp"
#include "system/app_file.hpp"
#include "system/file_read.hpp"
#include "system/launch_rules.hpp"
#include "system/portable/process_start.hpp"

namespace quorvane::portable {
namespace {

class PortableSystem final : public SystemOps {
 public:
  explicit PortableSystem(Shared<ManualAppStore> manual_apps) : catalog_(std::move(manual_apps)) {}

  Result<bool> launch_app(std::string_view target) override {
    if (target.starts_with(kAumidPrefix)) {
      return Error{"Could not launch app (AUMID \"" + std::string(target.substr(kAumidPrefix.size())) +
                   "\"): Applications-folder items exist only on Windows."};
    }
    if (target.starts_with(kUrlPrefix)) {
      auto url = validate_url_target(target.substr(kUrlPrefix.size()));
      if (!url) return Error{url.error()};
      if (!open_with_desktop(*url)) return Error{"Could not open \"" + *url + "\""};
      return false;
    }
    auto path = validate_target(target);
    if (!path) return Error{path.error()};
    // No window list here, so there is never a running window to bring forward.
    if (auto started = start_program(*path); !started) {
      return Error{"Could not launch \"" + *path + "\": " + started.error()};
    }
    return false;
  }

  // The stand-in scans nothing: the catalog is the manual applications alone, through the
  // same merge as the scanned catalog, so identity and order match the real one.
  std::vector<AppEntry> app_library() override { return catalog_.get(no_scan_)->entries(); }

  std::shared_ptr<const AppCatalog> app_catalog() override { return catalog_.get(no_scan_); }

  std::shared_ptr<const AppCatalog> ready_app_catalog() override { return catalog_.current(no_scan_); }

  std::optional<std::vector<std::uint8_t>> app_icon_png(std::string_view) override { return std::nullopt; }

  // No icons to render: the catalog is all there is to make, and no id is read back.
  std::size_t prewarm(const std::function<void(const AppCatalog&)>& catalog_made) override {
    catalog_made(*catalog_.get(no_scan_));
    return 0;
  }

  std::vector<OpenApp> open_apps() override { return {}; }

  Result<void> press_media_key(SystemAction action) override {
    if (!is_media_key_action(action)) return Error{"Not a media/volume key action."};
    return Error{"Media keys are not supported on this platform."};
  }

  Result<void> power_action(SystemAction action) override {
    if (is_media_key_action(action)) return Error{"Not a power action."};
    return Error{"Power actions are not supported on this platform."};
  }

 private:
  const std::vector<AppEntry> no_scan_;
  CatalogCache catalog_;
};

}  // namespace

std::shared_ptr<SystemOps> make_system(Shared<ManualAppStore> manual_apps) {
  return std::make_shared<PortableSystem>(std::move(manual_apps));
}

WindowHook start_window_hook(std::function<void()>) {
  // No window-change source here: an empty handle, and the callback is never called.
  return WindowHook{};
}

NowPlaying query_now_playing() { return NowPlaying{}; }

Result<ResolvedApp> resolve_app_file(const std::filesystem::path& path) {
  // No shortcut reader: .lnk files answer that only Windows reads them.
  return resolve_app_file_with(path, AppFileSources{.read_file = read_file_bytes, .shortcut_target = {}});
}

void focus_window(NativeWindow) {}

}  // namespace quorvane::portable

#include "system/app_icons.hpp"

#include <optional>

// The store's record only (fields read under its lock); nothing of the core is called.
#include "system/manual_apps.hpp"
#include "system/launch_rules.hpp"
#include "text/ascii_case.hpp"

namespace quorvane {

IconBytes cached_app_icon(const Shared<ManualAppStore>& manual_apps, IconCache& cache, std::string_view app_id,
                          const IconRenderer& render) {
  const std::string key = text::ascii_lower(app_id);
  if (auto remembered = cache.find(key)) return std::move(*remembered);

  std::string source;
  if (app_id.starts_with(kUrlPrefix)) {
    auto store = manual_apps->lock();
    const ManualApp* match = nullptr;
    for (const ManualApp& app : store->apps) {
      if (text::ascii_iequals(app.app_id, app_id)) {
        match = &app;
        break;
      }
    }
    if (match == nullptr || !match->icon_path) {
      cache.insert(key, std::nullopt);  // still under the store's lock: store, then cache
      return std::nullopt;
    }
    source = *match->icon_path;
  } else if (app_id.starts_with(kAumidPrefix)) {
    source = "shell:AppsFolder\\" + std::string(app_id.substr(kAumidPrefix.size()));
  } else {
    source = std::string(app_id);
  }

  // The shell would read a path only up to a NUL: the icon of another file. None instead.
  IconBytes icon = source.find('\0') == std::string::npos ? render(source) : std::nullopt;
  cache.insert(key, icon);
  return icon;
}

}  // namespace quorvane

#include "system/catalog_cache.hpp"

#include <algorithm>
#include <utility>

#include "system/manual_apps.hpp"

namespace quorvane {

CatalogCache::CatalogCache(Shared<ManualAppStore> manual_apps) : manual_apps_(std::move(manual_apps)) {}

std::shared_ptr<const AppCatalog> CatalogCache::get(const std::vector<AppEntry>& scanned) {
  Kept kept;
  {
    std::lock_guard lock(mutex_);
    kept = kept_;
  }
  std::vector<AppEntry> manual;
  {
    auto store = manual_apps_->lock();
    const auto unchanged = [&] {
      return kept.catalog && kept.scanned == &scanned && kept.manual->size() == store->apps.size() &&
             std::equal(store->apps.begin(), store->apps.end(), kept.manual->begin(),
                        [](const ManualApp& app, const AppEntry& seen) {
                          return app.app_id == seen.app_id && app.name == seen.name;
                        });
    };
    if (unchanged()) return kept.catalog;
    manual.reserve(store->apps.size());
    for (const ManualApp& app : store->apps) manual.push_back(AppEntry{app.name, app.app_id});
  }
  auto source = std::make_shared<const std::vector<AppEntry>>(manual);
  auto catalog = make_app_catalog(merge_catalog(scanned, std::move(manual)));
  {
    std::lock_guard lock(mutex_);
    kept_ = Kept{catalog, &scanned, std::move(source)};
  }
  return catalog;
}

}  // namespace quorvane

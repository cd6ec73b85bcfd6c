#include "system/catalog_cache.hpp"

#include <utility>

#include "system/manual_apps.hpp"

namespace quorvane {

CatalogCache::CatalogCache(Shared<ManualAppStore> manual_apps) : manual_apps_(std::move(manual_apps)) {}

CatalogCache::Kept CatalogCache::kept() {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::shared_ptr<const AppCatalog> CatalogCache::current(const std::vector<AppEntry>& scanned) {
  const Kept kept = this->kept();
  if (!kept.catalog || kept.scanned != &scanned) return nullptr;
  if (manual_apps_->lock()->generation != kept.generation) return nullptr;
  return kept.catalog;
}

std::shared_ptr<const AppCatalog> CatalogCache::get(const std::vector<AppEntry>& scanned) {
  const Kept kept = this->kept();
  std::vector<AppEntry> manual;
  std::uint64_t generation = 0;
  {
    auto store = manual_apps_->lock();
    if (kept.catalog && kept.scanned == &scanned && kept.generation == store->generation) return kept.catalog;
    generation = store->generation;
    manual.reserve(store->apps.size());
    for (const ManualApp& app : store->apps) manual.push_back(AppEntry{app.name, app.app_id});
  }
  auto catalog = make_merged_catalog(scanned, std::move(manual));
  {
    std::lock_guard lock(mutex_);
    kept_ = Kept{catalog, &scanned, generation};
  }
  return catalog;
}

}  // namespace quorvane

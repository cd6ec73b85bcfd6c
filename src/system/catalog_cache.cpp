/*
 * Keeps one merged catalog, keyed by the address of the scanned list and the generation of the
 * manual-application store. get() waits out any running merge and returns the kept catalog when it
 * is new enough. Otherwise it copies the manual list under the store's lock, merges with no lock
 * held, and keeps the result; current() only checks the key.
 */
#include "system/catalog_cache.hpp"

#include <utility>

#include "system/manual_apps.hpp"

namespace quorvane {

CatalogCache::CatalogCache(Shared<ManualAppStore> manual_apps) : manual_apps_(std::move(manual_apps)) {}

CatalogCache::Kept CatalogCache::kept() {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::uint64_t CatalogCache::store_generation() { return manual_apps_->lock()->generation; }

std::shared_ptr<const AppCatalog> CatalogCache::current(const std::vector<AppEntry>& scanned) {
  const Kept kept = this->kept();
  // The scanned list is matched by address, so a different vector with equal contents still counts
  // as another input.
  if (!kept.catalog || kept.scanned != &scanned) return nullptr;
  if (store_generation() != kept.generation) return nullptr;
  return kept.catalog;
}

std::shared_ptr<const AppCatalog> CatalogCache::get(const std::vector<AppEntry>& scanned) {
  const std::uint64_t asked_at = store_generation();
  {
    std::unique_lock lock(mutex_);
    built_.wait(lock, [this] { return !building_; });
    // Made from the list as it was when this caller asked, or as it was later.
    if (kept_.catalog && kept_.scanned == &scanned && kept_.generation >= asked_at) return kept_.catalog;
    building_ = true;
  }
  // However the merge ends, the callers that wait for it go on.
  struct Done {
    CatalogCache& cache;
    ~Done() {
      {
        std::lock_guard lock(cache.mutex_);
        cache.building_ = false;
      }
      cache.built_.notify_all();
    }
  } done{*this};

  std::vector<AppEntry> manual;
  std::uint64_t generation = 0;
  {
    auto store = manual_apps_->lock();
    // The generation is read under the same lock as the copy, so the kept generation is exactly
    // that of the list merged.
    generation = store->generation;
    manual.reserve(store->apps.size());
    for (const ManualApp& app : store->apps) manual.push_back(AppEntry{app.name, app.app_id});
  }
  auto catalog = make_merged_catalog(scanned, std::move(manual));
  std::lock_guard lock(mutex_);
  kept_ = Kept{catalog, &scanned, generation};
  return catalog;
}

}  // namespace quorvane

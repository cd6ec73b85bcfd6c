#pragma once
// The merged catalog of one system object, kept between calls: merging, deduplicating,
// sorting and lower-casing 10,000 applications costs milliseconds, and list_apps asks for
// it at every page. The catalog is made again only when its inputs change: the scanned
// list (fixed once the object's scan has run) or the manual applications. Used by every
// backend; thread-safe.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/guarded.hpp"
#include "system/app_catalog.hpp"

namespace quorvane {

struct ManualAppStore;

class CatalogCache {
 public:
  explicit CatalogCache(Shared<ManualAppStore> manual_apps);

  // merge_catalog of `scanned` and the manual applications as they are now. Takes the
  // manual-application store's lock only to read its generation (and to copy the list when
  // it changed since the kept catalog was made); merges with no lock held. One merge at a
  // time: a caller that comes while one runs (a phone's first list_apps during the
  // pre-warm) waits for it and takes its catalog when that is the current one.
  std::shared_ptr<const AppCatalog> get(const std::vector<AppEntry>& scanned);

  // The kept catalog when it is still that of `scanned` and the manual applications as they
  // are now; none when get() would have to merge. Never merges, so it never takes long.
  std::shared_ptr<const AppCatalog> current(const std::vector<AppEntry>& scanned);

 private:
  struct Kept {
    std::shared_ptr<const AppCatalog> catalog;
    const std::vector<AppEntry>* scanned = nullptr;
    std::uint64_t generation = 0;  // of the manual-application store it was made from
  };
  Kept kept();
  std::uint64_t store_generation();

  Shared<ManualAppStore> manual_apps_;
  std::mutex mutex_;  // guards kept_ and building_ only, never held with the store's lock
  std::condition_variable built_;
  Kept kept_;
  bool building_ = false;
};

}  // namespace quorvane

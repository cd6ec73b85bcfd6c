#include "system/app_catalog.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "text/unicode_case.hpp"

namespace quorvane {

bool cmp_name_then_app_id_ci(const AppEntry& a, const AppEntry& b) {
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp), and a
  // proper prefix sorts first: exactly the order the catalog is defined by.
  const std::string name_a = text::unicode_lower(a.name);
  const std::string name_b = text::unicode_lower(b.name);
  if (name_a != name_b) return name_a < name_b;
  return text::unicode_lower(a.app_id) < text::unicode_lower(b.app_id);
}

void dedup_apps_by_id(std::vector<AppEntry>& apps, std::unordered_set<std::string>& seen) {
  std::erase_if(apps, [&seen](const AppEntry& entry) {
    return !seen.insert(text::unicode_lower(entry.app_id)).second;
  });
}

std::vector<AppEntry> dedup_and_sort_apps(std::vector<AppEntry> apps) {
  std::unordered_set<std::string> seen;
  dedup_apps_by_id(apps, seen);

  // Lower-case each key once rather than at every comparison; the order is the same as
  // cmp_name_then_app_id_ci's.
  struct Keyed {
    std::string name_key;
    std::string id_key;
    AppEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(apps.size());
  for (auto& entry : apps) {
    keyed.push_back({text::unicode_lower(entry.name), text::unicode_lower(entry.app_id), std::move(entry)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.name_key != b.name_key) return a.name_key < b.name_key;
    return a.id_key < b.id_key;
  });

  std::vector<AppEntry> sorted;
  sorted.reserve(keyed.size());
  for (auto& k : keyed) sorted.push_back(std::move(k.entry));
  return sorted;
}

std::shared_ptr<const AppCatalog> make_app_catalog(std::vector<AppEntry> entries) {
  auto catalog = std::make_shared<AppCatalog>();
  catalog->lower_names.reserve(entries.size());
  for (const AppEntry& entry : entries) catalog->lower_names.push_back(text::unicode_lower(entry.name));
  catalog->entries = std::move(entries);
  return catalog;
}

std::shared_ptr<const std::vector<std::size_t>> AppCatalog::matches(std::string_view prepared_query) const {
  {
    std::lock_guard lock(last_query_mutex_);
    if (last_matches_ && last_query_ == prepared_query) return last_matches_;
  }
  auto found = std::make_shared<std::vector<std::size_t>>();
  for (std::size_t i = 0; i < lower_names.size(); ++i) {
    if (lower_names[i].find(prepared_query) != std::string::npos) found->push_back(i);
  }
  std::lock_guard lock(last_query_mutex_);
  last_query_.assign(prepared_query);
  last_matches_ = found;
  return found;
}

std::shared_ptr<const AppCatalog> SystemOps::app_catalog() { return make_app_catalog(app_library()); }

std::vector<AppEntry> merge_catalog(const std::vector<AppEntry>& scanned, std::vector<AppEntry> manual) {
  if (manual.empty()) return scanned;
  std::vector<AppEntry> all = scanned;
  all.reserve(scanned.size() + manual.size());
  std::move(manual.begin(), manual.end(), std::back_inserter(all));
  return dedup_and_sort_apps(std::move(all));
}

}  // namespace quorvane

#include "system/app_catalog.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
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

namespace {

// An entry with its lower-cased name and id, each computed once.
struct Keyed {
  std::string name_key;
  std::string id_key;
  AppEntry entry;
};

// dedup_and_sort_apps, keeping the keys: the first entry of each lower-cased id, sorted
// stably by lower-cased name, then lower-cased id (cmp_name_then_app_id_ci's order).
std::vector<Keyed> dedup_and_sort_keyed(std::vector<AppEntry> apps) {
  std::vector<Keyed> keyed;
  keyed.reserve(apps.size());
  {
    // Views into the keys: `keyed` has its room already, so no key moves while they live.
    std::unordered_set<std::string_view> seen;
    seen.reserve(apps.size());
    for (auto& entry : apps) {
      std::string id_key = text::unicode_lower(entry.app_id);
      if (seen.contains(id_key)) continue;
      keyed.push_back({text::unicode_lower(entry.name), std::move(id_key), std::move(entry)});
      seen.insert(keyed.back().id_key);
    }
  }
  std::vector<std::uint32_t> order(keyed.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&keyed](std::uint32_t a, std::uint32_t b) {
    const int by_name = keyed[a].name_key.compare(keyed[b].name_key);
    return by_name != 0 ? by_name < 0 : keyed[a].id_key < keyed[b].id_key;
  });
  std::vector<Keyed> sorted;
  sorted.reserve(keyed.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(keyed[i]));
  return sorted;
}

}  // namespace

std::vector<AppEntry> dedup_and_sort_apps(std::vector<AppEntry> apps) {
  std::vector<Keyed> keyed = dedup_and_sort_keyed(std::move(apps));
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

std::shared_ptr<const AppCatalog> make_merged_catalog(const std::vector<AppEntry>& scanned,
                                                      std::vector<AppEntry> manual) {
  if (manual.empty()) return make_app_catalog(scanned);
  std::vector<AppEntry> all;
  all.reserve(scanned.size() + manual.size());
  all = scanned;
  std::move(manual.begin(), manual.end(), std::back_inserter(all));
  std::vector<Keyed> keyed = dedup_and_sort_keyed(std::move(all));
  auto catalog = std::make_shared<AppCatalog>();
  catalog->entries.reserve(keyed.size());
  catalog->lower_names.reserve(keyed.size());
  for (auto& k : keyed) {
    catalog->entries.push_back(std::move(k.entry));
    catalog->lower_names.push_back(std::move(k.name_key));
  }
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

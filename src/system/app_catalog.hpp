#pragma once
// The catalog's identity and order, shared by every backend: two entries are the same
// application when their ids are equal after Unicode lower-casing; entries sort by their
// lower-cased names as UTF-8 bytes, then by their lower-cased ids. Pure functions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "system/system_ops.hpp"

namespace quorvane {

// The catalog as list_apps pages and searches it: the merged entries in catalog order and
// each entry's display name lower-cased (full Unicode mapping), computed once and shared
// read-only by every caller. A catalog of 10,000 applications stays with the agent all the
// while it listens, so its texts are kept in a few large strings instead of one or two
// allocations per entry.
struct AppCatalog {
  // The entries' names and ids, one after the other in catalog order: entry i's name ends
  // at text_ends[2i] and starts where the entry before it ends; its id follows and ends at
  // text_ends[2i + 1].
  std::string texts;
  std::vector<std::uint32_t> text_ends;
  // The entries' names lower-cased, one after the other in catalog order, in one text (a
  // query is one search through it): name i ends at lower_ends[i] and starts where name
  // i - 1 ends.
  std::string lower_text;
  std::vector<std::size_t> lower_ends;

  std::size_t size() const { return text_ends.size() / 2; }
  std::string_view name(std::size_t i) const { return span(i == 0 ? 0 : text_ends[2 * i - 1], text_ends[2 * i]); }
  std::string_view app_id(std::size_t i) const { return span(text_ends[2 * i], text_ends[2 * i + 1]); }
  std::vector<AppEntry> entries() const;

  // Appends entry i as a list_apps page item, {"appId":…,"name":…}, as frames write it.
  void append_item(std::string& out, std::size_t i) const;
  // About what append_item adds for entry i (more only with many escapes), for reserving
  // a page's room.
  std::size_t item_room(std::size_t i) const { return 2 * (name(i).size() + app_id(i).size()) + 24; }

  std::string_view lower_name(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : lower_ends[i - 1];
    return std::string_view(lower_text).substr(start, lower_ends[i] - start);
  }

  // The positions, in catalog order, of the entries whose lower-cased name contains
  // `prepared_query` (trimmed and lower-cased already; not empty). Phones page through one
  // query, so the matches of the last query asked are kept with the catalog. Thread-safe.
  std::shared_ptr<const std::vector<std::size_t>> matches(std::string_view prepared_query) const;

 private:
  mutable std::mutex last_query_mutex_;
  mutable std::string last_query_;
  mutable std::shared_ptr<const std::vector<std::size_t>> last_matches_;

  std::string_view span(std::size_t start, std::size_t end) const {
    return std::string_view(texts).substr(start, end - start);
  }
};

// Lower-cases the names of an already merged catalog.
std::shared_ptr<const AppCatalog> make_app_catalog(const std::vector<AppEntry>& entries);

// make_app_catalog of merge_catalog(scanned, manual), each name and id lower-cased once.
std::shared_ptr<const AppCatalog> make_merged_catalog(const std::vector<AppEntry>& scanned,
                                                      std::vector<AppEntry> manual);

// Whether `a` sorts before `b`: lower-cased names bytewise (a proper prefix first), then
// lower-cased ids the same way.
bool cmp_name_then_app_id_ci(const AppEntry& a, const AppEntry& b);

// Keeps an entry only when its lower-cased id is not yet in `seen` (adding it), in place
// and in order: the first entry of each id wins.
void dedup_apps_by_id(std::vector<AppEntry>& apps, std::unordered_set<std::string>& seen);

// Drops later duplicates, then sorts the survivors (stably) by cmp_name_then_app_id_ci.
std::vector<AppEntry> dedup_and_sort_apps(std::vector<AppEntry> apps);

// The scanned list (already deduplicated and sorted) joined with the manual applications
// in store order (oldest first). A scanned entry wins over a manual one with the same id,
// and an older manual entry over a newer one.
std::vector<AppEntry> merge_catalog(const std::vector<AppEntry>& scanned, std::vector<AppEntry> manual);

}  // namespace quorvane

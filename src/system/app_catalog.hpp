#pragma once
// The catalog's identity and order, shared by every backend: two entries are the same
// application when their ids are equal after Unicode lower-casing; entries sort by their
// lower-cased names as UTF-8 bytes, then by their lower-cased ids. Pure functions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "system/name_index.hpp"
#include "system/system_ops.hpp"

namespace quorvane {

// The byte that follows each lower-cased name of a catalog. The names are UTF-8 (lower-casing
// replaces what is not), which never has it: no name holds it, so a search comparing a
// query's bytes from a place in a name stops at the name's end without looking up where
// that is, and a query that holds it matches nothing (no name holds its pairs).
inline constexpr char kNameEnd = '\xFF';

// The catalog as list_apps pages and searches it: the merged entries in catalog order and
// each entry's display name lower-cased (full Unicode mapping), computed once and shared
// read-only by every caller. A catalog of 10,000 applications stays with the agent all the
// while it listens, so it keeps each entry once, as its page item, and no strings of its
// own per entry; the entries themselves are read back from the items when asked for.
struct AppCatalog {
  // Each entry as a list_apps page item, {"appId":…,"name":…} as frames write it, one after
  // the other in catalog order: a page is a copy of a run of this text. Item i ends at
  // item_ends[i] and starts where item i - 1 ends.
  std::string items_text;
  std::vector<std::uint32_t> item_ends;
  // The entries' names lower-cased, in catalog order, in one text, each followed by
  // kNameEnd: name i ends at lower_ends[i] and starts after the kNameEnd of name i - 1.
  std::string lower_text;
  std::vector<std::uint32_t> lower_ends;
  // The few entries that their items don't give back as they were: those with bytes that
  // are not UTF-8, which the items hold replaced (by position).
  std::vector<std::pair<std::size_t, AppEntry>> not_utf8;

  // Which names hold each byte and each pair of bytes, for searches (AppSearch).
  NameIndex index;

  std::size_t size() const { return item_ends.size(); }
  std::string_view item(std::size_t i) const { return span(item_ends, items_text, i); }
  std::string_view lower_name(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : lower_ends[i - 1] + 1;
    return std::string_view(lower_text.data() + start, lower_ends[i] - start);
  }
  AppEntry entry(std::size_t i) const;
  std::vector<AppEntry> entries() const;
  // Entry i's application id alone: a view of its item when the item holds it as it is,
  // otherwise read back into `scratch`, which the view then shows.
  std::string_view app_id(std::size_t i, std::string& scratch) const;

 private:
  static std::string_view span(const std::vector<std::uint32_t>& ends, const std::string& text, std::size_t i) {
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text.data() + start, ends[i] - start);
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

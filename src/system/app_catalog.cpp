#include "system/app_catalog.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "text/json_string.hpp"
#include "text/unicode_case.hpp"
#include "text/utf.hpp"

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

// The order of a catalog: the positions in `apps` of the first entry of each lower-cased id,
// sorted stably by lower-cased name, then lower-cased id (cmp_name_then_app_id_ci's order),
// and their lower-cased names in that order. The keys are made once per entry and are gone
// when this returns, before the catalog's own memory is taken, so they leave no holes
// among what the catalog keeps.
struct CatalogOrder {
  std::vector<std::size_t> order;
  std::string lower_text;
  std::vector<std::uint32_t> lower_ends;
};

// The catalog's texts are addressed with 32-bit positions: far beyond any real catalog.
std::uint32_t text_position(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("the catalog's texts are too long");
  return static_cast<std::uint32_t>(size);
}

void add_lower_name(std::string& text, std::vector<std::uint32_t>& ends, std::string_view lower) {
  text += lower;
  // Where the next name starts must be addressable too.
  ends.push_back(text_position(text.size() + 1) - 1);
  text += kNameEnd;
}

CatalogOrder order_catalog(const std::vector<AppEntry>& apps) {
  std::vector<std::string> name_keys(apps.size());
  std::vector<std::string> id_keys(apps.size());
  CatalogOrder out;
  {
    // Views into the keys: `id_keys` has its size already, so no key moves while they live.
    std::unordered_set<std::string_view> seen;
    seen.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
      id_keys[i] = text::unicode_lower(apps[i].app_id);
      if (!seen.insert(id_keys[i]).second) continue;
      name_keys[i] = text::unicode_lower(apps[i].name);
      out.order.push_back(i);
    }
  }
  std::stable_sort(out.order.begin(), out.order.end(), [&](std::size_t a, std::size_t b) {
    const int by_name = name_keys[a].compare(name_keys[b]);
    return by_name != 0 ? by_name < 0 : id_keys[a] < id_keys[b];
  });
  std::size_t length = 0;
  for (std::size_t i : out.order) length += name_keys[i].size() + 1;
  out.lower_text.reserve(length);
  out.lower_ends.reserve(out.order.size());
  for (std::size_t i : out.order) add_lower_name(out.lower_text, out.lower_ends, name_keys[i]);
  return out;
}

// The page items of the entries, in the order given (positions into `apps`), written once.
void write_items(AppCatalog& catalog, const std::vector<AppEntry>& apps, const std::vector<std::size_t>& order) {
  std::size_t length = 0;
  for (std::size_t i : order) length += apps[i].app_id.size() + apps[i].name.size() + 24;
  catalog.items_text.reserve(length);
  catalog.item_ends.reserve(order.size());
  for (std::size_t i : order) {
    const AppEntry& entry = apps[i];
    catalog.items_text += "{\"appId\":";
    text::append_json_string(catalog.items_text, entry.app_id);
    catalog.items_text += ",\"name\":";
    text::append_json_string(catalog.items_text, entry.name);
    catalog.items_text += '}';
    catalog.item_ends.push_back(text_position(catalog.items_text.size()));
    if (!text::is_valid_utf8(entry.app_id) || !text::is_valid_utf8(entry.name))
      catalog.not_utf8.emplace_back(catalog.item_ends.size() - 1, entry);
  }
  catalog.items_text.shrink_to_fit();
}

}  // namespace

std::vector<AppEntry> dedup_and_sort_apps(std::vector<AppEntry> apps) {
  const CatalogOrder order = order_catalog(apps);
  std::vector<AppEntry> sorted;
  sorted.reserve(order.order.size());
  for (std::size_t i : order.order) sorted.push_back(std::move(apps[i]));
  return sorted;
}

std::shared_ptr<const AppCatalog> make_app_catalog(const std::vector<AppEntry>& entries) {
  auto catalog = std::make_shared<AppCatalog>();
  catalog->lower_ends.reserve(entries.size());
  for (const AppEntry& entry : entries)
    add_lower_name(catalog->lower_text, catalog->lower_ends, text::unicode_lower(entry.name));
  catalog->lower_text.shrink_to_fit();
  catalog->index = NameIndex(catalog->lower_text, catalog->lower_ends);
  std::vector<std::size_t> in_order(entries.size());
  for (std::size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  write_items(*catalog, entries, in_order);
  return catalog;
}

std::shared_ptr<const AppCatalog> make_merged_catalog(const std::vector<AppEntry>& scanned,
                                                      std::vector<AppEntry> manual) {
  if (manual.empty()) return make_app_catalog(scanned);
  std::vector<AppEntry> all;
  all.reserve(scanned.size() + manual.size());
  all = scanned;
  std::move(manual.begin(), manual.end(), std::back_inserter(all));
  CatalogOrder order = order_catalog(all);
  auto catalog = std::make_shared<AppCatalog>();
  catalog->lower_text = std::move(order.lower_text);
  catalog->lower_ends = std::move(order.lower_ends);
  catalog->index = NameIndex(catalog->lower_text, catalog->lower_ends);
  write_items(*catalog, all, order.order);
  return catalog;
}

AppEntry AppCatalog::entry(std::size_t i) const {
  const auto kept = std::lower_bound(not_utf8.begin(), not_utf8.end(), i,
                                     [](const auto& e, std::size_t position) { return e.first < position; });
  if (kept != not_utf8.end() && kept->first == i) return kept->second;
  const std::string_view written = item(i);
  std::size_t at = std::string_view(R"({"appId":")").size();
  AppEntry out;
  out.app_id = text::read_written_json_string(written, at);
  at += std::string_view(R"(,"name":")").size();
  out.name = text::read_written_json_string(written, at);
  return out;
}

std::string_view AppCatalog::app_id(std::size_t i, std::string& scratch) const {
  const auto kept = std::lower_bound(not_utf8.begin(), not_utf8.end(), i,
                                     [](const auto& e, std::size_t position) { return e.first < position; });
  if (kept != not_utf8.end() && kept->first == i) return kept->second.app_id;
  const std::string_view written = item(i);
  std::size_t at = std::string_view(R"({"appId":")").size();
  // Written as it is unless something in it was escaped.
  const std::size_t end = written.find_first_of("\\\"", at);
  if (written[end] == '"') return written.substr(at, end - at);
  text::read_written_json_string(written, at, scratch);
  return scratch;
}

std::vector<AppEntry> AppCatalog::entries() const {
  std::vector<AppEntry> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back(entry(i));
  return out;
}

std::shared_ptr<const AppCatalog> SystemOps::app_catalog() { return make_app_catalog(app_library()); }

std::size_t SystemOps::prewarm(const std::function<void(const AppCatalog&)>& catalog_made) {
  const std::shared_ptr<const AppCatalog> catalog = app_catalog();
  catalog_made(*catalog);
  std::size_t icons = 0;
  std::string id;
  for (std::size_t i = 0; i < catalog->size(); ++i)
    if (app_icon_png(catalog->app_id(i, id))) ++icons;
  return icons;
}

std::vector<AppEntry> merge_catalog(const std::vector<AppEntry>& scanned, std::vector<AppEntry> manual) {
  if (manual.empty()) return scanned;
  std::vector<AppEntry> all = scanned;
  all.reserve(scanned.size() + manual.size());
  std::move(manual.begin(), manual.end(), std::back_inserter(all));
  return dedup_and_sort_apps(std::move(all));
}

}  // namespace quorvane

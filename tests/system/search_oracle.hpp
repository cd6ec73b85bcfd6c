#pragma once
// The catalog's search as it was before the index: a find through each lower-cased name in
// turn. The search of AppSearch must answer exactly as this does, in results and order,
// whatever it was asked before.

#include <cstddef>
#include <string_view>
#include <vector>

#include "system/app_catalog.hpp"
#include "system/app_search.hpp"

namespace quorvane::testing {

// The positions of the entries whose lower-cased name holds `query` (not empty), ascending.
inline std::vector<std::size_t> plain_search(const AppCatalog& catalog, std::string_view query) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < catalog.size(); ++i)
    if (catalog.lower_name(i).find(query) != std::string_view::npos) found.push_back(i);
  return found;
}

// The matches from the first-th up to the stop-th, as positions.
inline std::vector<std::size_t> positions(const AppMatches& matches, std::size_t first, std::size_t stop) {
  std::vector<std::size_t> out;
  matches.for_each(first, stop, [&out](std::size_t i) { out.push_back(i); });
  return out;
}
inline std::vector<std::size_t> positions(const AppMatches& matches) { return positions(matches, 0, matches.size()); }

}  // namespace quorvane::testing

#pragma once
// The catalog's search as it was before the index: one find through the whole lower-cased
// text, each found place mapped to the name that holds it. The search of AppSearch must
// answer exactly as this does, in results and order, whatever it was asked before.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "system/app_catalog.hpp"
#include "system/app_search.hpp"

namespace quorvane::testing {

// The positions of the entries whose lower-cased name holds `query` (not empty), ascending.
inline std::vector<std::size_t> whole_text_search(const AppCatalog& catalog, std::string_view query) {
  // A find that runs from one name into the next is no match, and after a match the
  // search goes on with the next name.
  std::vector<std::size_t> found;
  const std::string_view text(catalog.lower_text);
  const auto& ends = catalog.lower_ends;
  for (std::size_t at = text.find(query); at != std::string_view::npos;) {
    const auto entry = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
    if (at + query.size() <= ends[entry]) {
      found.push_back(entry);
      at = text.find(query, ends[entry]);
    } else {
      at = text.find(query, at + 1);
    }
  }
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

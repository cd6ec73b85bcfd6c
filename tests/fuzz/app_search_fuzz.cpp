// One phone's searches of a catalog, whatever the names and the queries, and however the
// queries follow each other, must answer exactly as the plain search (a find in each name):
// the same matches in the same order, and the same page at any offset. The input is the
// names, one a line, then a byte 0x01, then the queries, one a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "system/app_catalog.hpp"
#include "system/app_search.hpp"
#include "system/search_oracle.hpp"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void fail(std::string_view query, const char* what) {
  std::fprintf(stderr, "the search for \"%.*s\" answers other %s than the plain search\n",
               static_cast<int>(query.size()), query.data(), what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x01');
  if (split == std::string_view::npos) return 0;
  std::vector<quorvane::AppEntry> apps;
  for (const std::string_view name : lines(input.substr(0, split)))
    apps.push_back({std::string(name), std::to_string(apps.size())});
  const auto catalog = quorvane::make_app_catalog(apps);
  quorvane::AppSearch search;
  for (const std::string_view query : lines(input.substr(split + 1))) {
    if (query.empty()) continue;  // never searched: the empty query lists everything
    const std::vector<std::size_t> want = quorvane::testing::plain_search(*catalog, query);
    const quorvane::AppMatches matches = search.find(catalog, query);
    if (quorvane::testing::positions(matches) != want) fail(query, "matches");
    // A page somewhere in them, from the query's own length.
    const std::size_t first = std::min(query.size() % 7, want.size());
    const std::size_t stop = std::min(first + query.size() % 5, want.size());
    if (quorvane::testing::positions(matches, first, stop) !=
        std::vector<std::size_t>(want.begin() + static_cast<std::ptrdiff_t>(first),
                                 want.begin() + static_cast<std::ptrdiff_t>(stop)))
      fail(query, "pages");
  }
  return 0;
}

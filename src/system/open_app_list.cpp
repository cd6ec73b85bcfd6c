/*
 * Builds the open-application list from window paths in Z order. It drops repeats by their Unicode
 * lower-case path, keeping the topmost, and marks the foreground entry when its path matches with
 * ASCII case folded. It then orders the entries by lower-cased name through a stable sort of
 * indices.
 */
#include "system/open_app_list.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "system/launch_rules.hpp"
#include "text/ascii_case.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {

std::vector<OpenApp> build_open_apps(const std::vector<std::string>& paths,
                                     const std::optional<std::string>& foreground_path) {
  std::vector<OpenApp> apps;
  std::unordered_set<std::string> seen;
  for (const std::string& path : paths) {
    // insert's second is false for a repeat, so a lower window of the same executable adds
    // nothing.
    if (!seen.insert(text::unicode_lower(path)).second) continue;
    const bool foreground = foreground_path && text::ascii_iequals(*foreground_path, path);
    apps.push_back(OpenApp{path, exe_stem(path), foreground});
  }
  // The lower-case forms are made once, not in every comparison.
  std::vector<std::string> keys;
  keys.reserve(apps.size());
  for (const OpenApp& app : apps) keys.push_back(text::unicode_lower(app.name));
  std::vector<std::size_t> order(apps.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting indices keeps keys aligned with apps until the move. Stable order leaves equal names,
  // such as two "Code" entries, topmost first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<OpenApp> sorted;
  sorted.reserve(apps.size());
  for (const std::size_t i : order) sorted.push_back(std::move(apps[i]));
  return sorted;
}

bool cmp_name_ci(const OpenApp& a, const OpenApp& b) {
  return text::unicode_lower(a.name) < text::unicode_lower(b.name);
}

}  // namespace quorvane

#pragma once
// The open-application list from the windows the backend collected: one entry per
// executable, the topmost window deciding, sorted by name. Pure; any thread.

#include <optional>
#include <string>
#include <vector>

#include "system/system_ops.hpp"

namespace quorvane {

// `paths`: the executable path of each switchable window of another process, in Z order
// (topmost first). Paths equal after Unicode lower-casing count as one executable; the
// first one met is kept as written. An entry is the foreground one when `foreground_path`
// is known and equal to its path with ASCII case folded. The result is sorted stably by
// cmp_name_ci, so equal names stay in Z order.
std::vector<OpenApp> build_open_apps(const std::vector<std::string>& paths,
                                     const std::optional<std::string>& foreground_path);

// Whether a sorts before b: their names' Unicode lower-case forms compared bytewise.
bool cmp_name_ci(const OpenApp& a, const OpenApp& b);

}  // namespace quorvane

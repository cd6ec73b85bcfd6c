#pragma once
// Which file or shell item an application's icon comes from, and the cache around the
// shell's rendering. The rendering itself is the backend's (the shell's image factory).

#include <functional>
#include <string>
#include <string_view>

#include "base/guarded.hpp"
#include "system/icon_cache.hpp"

namespace quorvane {

struct ManualAppStore;

// Renders the icon of a shell parsing name (a path, or "shell:AppsFolder\<id>") as a PNG,
// or nothing. Called without any lock held.
using IconRenderer = std::function<IconBytes(const std::string& source)>;

// The icon of an application id, from the cache or rendered once and remembered (also a
// none). A "url:" id takes its icon file from the first manual application with that id
// (ASCII case aside); without one, none. "aumid:" ids name Applications-folder items; any
// other id, including those prefixes in another letter case, is given to the shell as is.
// Lock order: the manual-application store, then the cache.
IconBytes cached_app_icon(const Shared<ManualAppStore>& manual_apps, IconCache& cache, std::string_view app_id,
                          const IconRenderer& render);

}  // namespace quorvane

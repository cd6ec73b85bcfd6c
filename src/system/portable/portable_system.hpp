#pragma once
// The stand-in system layer for builds without a native backend: enough for the agent to
// run (the manual applications as the catalog, programs and web addresses started without
// a shell), with a clear error for everything that only the Windows backend can do. It is
// not a port: no scan, no icons, no windows, no media session.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "system/entry_points.hpp"

namespace quorvane::portable {

std::shared_ptr<SystemOps> make_system(Shared<ManualAppStore> manual_apps);
WindowHook start_window_hook(std::function<void()> on_window_change);
NowPlaying query_now_playing();
Result<ResolvedApp> resolve_app_file(const std::filesystem::path& path);
void focus_window(NativeWindow window);

}  // namespace quorvane::portable

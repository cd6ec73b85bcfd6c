#pragma once
// The Windows backend's entry points; system_factory.cpp binds the free entry points of
// system/entry_points.hpp to these in the Windows build.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "system/entry_points.hpp"

namespace quorvane::windows {

std::shared_ptr<SystemOps> make_system(Shared<ManualAppStore> manual_apps);
WindowHook start_window_hook(std::function<void()> on_window_change);
NowPlaying query_now_playing();
Result<ResolvedApp> resolve_app_file(const std::filesystem::path& path);
void focus_window(NativeWindow window);

}  // namespace quorvane::windows

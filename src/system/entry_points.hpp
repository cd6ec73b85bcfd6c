#pragma once
// The free entry points of the system layer: what does not belong to one server run.
// One factory (system_factory.cpp) binds them to the backend that this build compiles.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "system/now_playing.hpp"
#include "system/resolved_app.hpp"
#include "system/system_ops.hpp"
#include "system/window_hook.hpp"

namespace quorvane {

struct ManualAppStore;

// A native top-level window handle (an HWND on Windows).
using NativeWindow = void*;

// The system object of one server run; called by start_server. Returns at once without
// scanning; later changes to the manual applications are seen by the next app_library.
std::shared_ptr<SystemOps> make_windows_system(Shared<ManualAppStore> manual_apps);

// Starts the window-change hook; `on_window_change` may then be called on the hook's own
// thread and must return quickly. Keep the handle while the server runs.
WindowHook start_window_hook(std::function<void()> on_window_change);

// The current media session. Blocking; never fails (the record's flags tell).
NowPlaying query_now_playing();

// The application that a picked or dropped file stands for, or a finished sentence for
// the user. Stateless; any thread.
Result<ResolvedApp> resolve_app_file(const std::filesystem::path& path);

// Brings the window to the front as far as the system allows; failures are ignored.
void focus_window(NativeWindow window);

}  // namespace quorvane

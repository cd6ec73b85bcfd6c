// The one place that binds the system layer's entry points to a backend. CMake compiles
// exactly one backend folder and says which through QUORVANE_WINDOWS_BACKEND.
#include "system/entry_points.hpp"

#if defined(QUORVANE_WINDOWS_BACKEND)
#include "system/windows/windows_backend.hpp"
namespace backend = quorvane::windows;
#else
#include "system/portable/portable_system.hpp"
namespace backend = quorvane::portable;
#endif

namespace quorvane {

std::shared_ptr<SystemOps> make_windows_system(Shared<ManualAppStore> manual_apps) {
  return backend::make_system(std::move(manual_apps));
}

WindowHook start_window_hook(std::function<void()> on_window_change) {
  return backend::start_window_hook(std::move(on_window_change));
}

NowPlaying query_now_playing() { return backend::query_now_playing(); }

Result<ResolvedApp> resolve_app_file(const std::filesystem::path& path) { return backend::resolve_app_file(path); }

void focus_window(NativeWindow window) { backend::focus_window(window); }

}  // namespace quorvane

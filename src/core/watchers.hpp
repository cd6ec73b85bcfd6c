#pragma once
// The open-windows and now-playing watchers of a server run. Each ends on the run's
// shutdown signal.

#include "core/server.hpp"

namespace quorvane {

// `window_changed` is signalled by the window hook when the open windows may have changed.
void spawn_watchers(const ServerContext& ctx, const rt::NotifierPtr& window_changed);

}  // namespace quorvane

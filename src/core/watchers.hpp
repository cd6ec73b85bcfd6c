#pragma once
// The open-windows and now-playing watchers of a server run. Each ends on the run's
// shutdown signal.

#include "core/server.hpp"

namespace quorvane {

void spawn_watchers(const ServerContext& ctx);

}  // namespace quorvane

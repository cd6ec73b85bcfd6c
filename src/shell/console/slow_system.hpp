#pragma once
// A test tool of the console host: with QUORVANE_TEST_SLOW_SYSTEM=1 in its environment, each
// server run gets a system layer whose list_apps is slow. Lets the integration tests show
// that phones waiting on a slow catalog hold up neither another phone's commands nor the
// live feeds, without timing anything:
// - list_apps (the catalog) logs "test system: list_apps held" and then waits until a file
//   named "release-list-apps" is in the data folder (at most 60 s) before it answers;
// - now playing reports "<n> list_apps held" as its title, n counted at the query, so the
//   feed publishes whenever that number changes;
// - everything else is the real system layer's.
// With QUORVANE_TEST_FAULTY_SYSTEM=1 instead, launch_or_focus throws "test system: launch
// failed" (as a launch that can't make a thread once did), so the tests can show that a
// command that throws is answered commandFailed and the session goes on.

#include "core/agent_state.hpp"

#include <filesystem>
#include <optional>

namespace quorvane {

// None unless the environment asks for it.
std::optional<SystemStandIn> slow_system_from_environment(const std::optional<std::filesystem::path>& data_folder);
std::optional<SystemStandIn> faulty_system_from_environment();

}  // namespace quorvane

#pragma once
// The shell-independent part of start-up: load the settings (writing settings.json when it
// did not exist), then the trust list, the block list and the manual applications, in that
// order, and build the agent's state from them.

#include "core/agent_state.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace quorvane {

std::unique_ptr<AgentState> load_agent_state(const std::optional<std::filesystem::path>& folder);

}  // namespace quorvane

#pragma once
// The page's commands on the device lists and on pairing prompts. Each takes one lock at a
// time; window events are emitted after the last lock is released. The ones that change a
// list fail only when its file could not be written ("Could not save …"); the change is
// made all the same (sessions told, events emitted) and the list's next save writes it.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/shell.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quorvane {

// [{"deviceId","deviceName","connected"}…] in trust-list order.
nlohmann::ordered_json get_known_devices(AgentState& state);
// [{"deviceId","deviceName"}…], most recently blocked first.
nlohmann::ordered_json list_blocked_devices(AgentState& state);

Result<void> forget_device(const AppHandle& app, AgentState& state, const std::string& device_id);
Result<void> block_device(const AppHandle& app, AgentState& state, const std::string& device_id,
                          const std::string& device_name);
Result<void> unblock_device(const AppHandle& app, AgentState& state, const std::string& device_id);
void resolve_pairing(AgentState& state, const std::string& request_id, bool approved);
Result<void> deny_and_block(const AppHandle& app, AgentState& state, const std::string& request_id,
                            const std::string& device_id, const std::string& device_name);

}  // namespace quorvane

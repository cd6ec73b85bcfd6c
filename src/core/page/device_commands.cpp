/*
 * Carries out the page's device commands on AgentState's trust list, block list, live-session map
 * and pending approvals. Forgetting and blocking run the same sequence: change the lists, bump the
 * withdrawal counter, send a DeviceDropped so the device's sessions are told and closed, drop the
 * live-session entry, then emit page events. A failed save is returned only after every step has
 * run.
 */
#include "core/page/device_commands.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace quorvane {
namespace {

Result<void> remove_trusted(AgentState& state, const std::string& device_id) {
  auto store = state.known_devices->lock();
  const auto before = store->devices.size();
  remove_known_device(*store, device_id);
  // Saves only when the device was in the list, so forgetting an unknown id writes nothing and
  // succeeds.
  if (store->devices.size() == before) return {};
  return save_known_devices(*store);
}

Result<void> add_to_block_list(AgentState& state, const std::string& device_id, const std::string& device_name) {
  auto list = state.blocked_devices->lock();
  return add_blocked(*list, device_id, device_name);
}

// A device lost its trust or was blocked, and the lists show it: its paired sessions look
// again before they run their phone's next message.
void note_withdrawal(AgentState& state) { state.trust_withdrawals->fetch_add(1, std::memory_order_release); }

// The first of two saves that failed (both are logged).
Result<void> first_failure(Result<void> first, Result<void> second) { return first ? second : first; }

// Removes the device's live-session entry; the connection it named, if any.
std::optional<ConnectionId> remove_live(AgentState& state, const std::string& device_id) {
  // Returns the removed connection so that deny_and_block can aim its drop at that session.
  auto live = state.live_sessions->lock();
  auto it = live->find(device_id);
  if (it == live->end()) return std::nullopt;
  const ConnectionId id = it->second;
  live->erase(it);
  return id;
}

}  // namespace

nlohmann::ordered_json get_known_devices(AgentState& state) {
  // The connected ids are copied into a set and the live lock is released before the trust lock is
  // taken, so only one lock is held at a time. The connected flags are therefore a snapshot.
  std::set<std::string> connected;
  {
    auto live = state.live_sessions->lock();
    for (const auto& [id, conn] : *live) connected.insert(id);
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  auto store = state.known_devices->lock();
  for (const auto& d : store->devices) {
    nlohmann::ordered_json item;
    item["deviceId"] = d.device_id;
    item["deviceName"] = d.device_name;
    item["connected"] = connected.count(d.device_id) > 0;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json list_blocked_devices(AgentState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  auto list = state.blocked_devices->lock();
  // Walks the stored list backward, so the entry stored last comes out first.
  for (auto it = list->devices.rbegin(); it != list->devices.rend(); ++it) {
    nlohmann::ordered_json item;
    item["deviceId"] = it->device_id;
    item["deviceName"] = it->device_name;
    out.push_back(std::move(item));
  }
  return out;
}

Result<void> forget_device(const AppHandle& app, AgentState& state, const std::string& device_id) {
  Result<void> saved = remove_trusted(state, device_id);
  // Counted after the trust list changed, so a session that sees the new count finds the device
  // already gone.
  note_withdrawal(state);
  state.device_dropped_tx.send(DeviceDropped{device_id, DropReason::Forgotten, std::nullopt});
  remove_live(state, device_id);
  emit_devices_changed(app);
  return saved;
}

Result<void> block_device(const AppHandle& app, AgentState& state, const std::string& device_id,
                          const std::string& device_name) {
  // Both lists are written even when the first save fails. When both fail, first_failure returns
  // the trust list's error.
  Result<void> untrusted = remove_trusted(state, device_id);
  Result<void> blocked = add_to_block_list(state, device_id, device_name);
  note_withdrawal(state);
  state.device_dropped_tx.send(DeviceDropped{device_id, DropReason::Blocked, std::nullopt});
  remove_live(state, device_id);
  emit_devices_changed(app);
  emit_event(app, "blocked-changed", "null");
  return first_failure(std::move(untrusted), std::move(blocked));
}

Result<void> unblock_device(const AppHandle& app, AgentState& state, const std::string& device_id) {
  bool removed = false;
  Result<void> saved;
  {
    auto list = state.blocked_devices->lock();
    const auto before = list->devices.size();
    remove_blocked_device(*list, device_id);
    if (list->devices.size() != before) {
      saved = save_blocked_devices(*list);
      removed = true;
    }
  }
  if (removed) emit_event(app, "blocked-changed", "null");
  return saved;
}

void resolve_pairing(AgentState& state, const std::string& request_id, bool approved) {
  auto pending = state.pending_approvals->lock();
  auto it = pending->find(request_id);
  // The entry is taken out before the answer is sent. An id that was already answered, timed out
  // or never known returns here with no effect.
  if (it == pending->end()) return;
  auto answer = std::move(it->second);
  pending->erase(it);
  answer.send(approved);  // the waiting side may be gone: ignored
}

Result<void> deny_and_block(const AppHandle& app, AgentState& state, const std::string& request_id,
                            const std::string& device_id, const std::string& device_name) {
  // Both lists and the withdrawal count change before the denial is sent, so the waiting handshake
  // wakes up to a device that is already blocked.
  Result<void> untrusted = remove_trusted(state, device_id);
  Result<void> blocked = add_to_block_list(state, device_id, device_name);
  note_withdrawal(state);
  resolve_pairing(state, request_id, false);
  // A blocked device keeps no paired session: the one registered for it (not the one still
  // waiting on the prompt, which is told "Connection denied.") is told and closed.
  if (auto live = remove_live(state, device_id))
    state.device_dropped_tx.send(DeviceDropped{device_id, DropReason::Blocked, *live});
  emit_devices_changed(app);
  emit_event(app, "blocked-changed", "null");
  return first_failure(std::move(untrusted), std::move(blocked));
}

}  // namespace quorvane

/*
 * Builds the shared state from the four loaded stores, each wrapped behind its own lock. Members
 * start in declaration order, so save_retry, declared after the stores, receives handles to guards
 * that already exist. Members left out of the list start empty, so running() is false until a
 * start fills shutdown_tx.
 */
#include "core/agent_state.hpp"

namespace quorvane {

AgentState::AgentState(TrustStore trust, BlockList blocked, ManualAppStore manual, SettingsStore settings_store)
    : connection_count(std::make_shared<std::atomic<std::uint64_t>>(0)),
      trust_withdrawals(std::make_shared<std::atomic<std::uint64_t>>(0)),
      known_devices(make_shared_guarded(std::move(trust))),
      blocked_devices(make_shared_guarded(std::move(blocked))),
      pending_approvals(make_shared_guarded(PendingApprovals{})),
      live_sessions(make_shared_guarded(LiveSessions{})),
      device_dropped_tx(16),
      superseded_tx(rt::KeyedSignal<ConnectionId>::create()),
      manual_apps(make_shared_guarded(std::move(manual))),
      pairing_token(make_shared_guarded(PairingTokenSlot{})),
      open_windows_tx(16),
      open_windows_cache(make_shared_guarded(std::optional<SharedFrame>{})),
      now_playing_tx(16),
      now_playing_cache(make_shared_guarded(std::optional<SharedFrame>{})),
      settings(make_shared_guarded(std::move(settings_store))),
      save_retry(known_devices, blocked_devices, manual_apps, settings) {}

}  // namespace quorvane

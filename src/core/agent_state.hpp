#pragma once
// The one shared state of the agent. Setup builds it once; the page commands, start and
// stop and (through each run's ServerContext) the server's tasks reach the same parts.
// Each part that changes sits behind its own lock; locks are taken one at a time and
// released before the next (the handshake's verdict alone nests trust list, then block list),
// and window events are emitted with no lock held.

#include "base/guarded.hpp"
#include "core/discovery/advertiser.hpp"
#include "core/stores/block_list.hpp"
#include "core/stores/manual_app_store.hpp"
#include "core/stores/save_retry.hpp"
#include "core/pairing/pairing_token.hpp"
#include "core/stores/settings_store.hpp"
#include "core/net/shutdown.hpp"
#include "core/stores/trust_store.hpp"
#include "core/window_events.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/keyed_signal.hpp"
#include "runtime/oneshot.hpp"
#include "system/now_playing.hpp"
#include "system/system_ops.hpp"
#include "system/window_hook.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>

namespace quorvane {

using ConnectionId = std::uint64_t;
// One finished event frame, shared by every session that forwards it.
using SharedFrame = std::shared_ptr<const std::string>;

using PendingApprovals = std::map<std::string, rt::OneshotSender<bool>>;

// What a test host puts in place of the PC for every server run: the system layer and the
// now-playing query (an empty function keeps the real one).
struct SystemStandIn {
  std::function<std::shared_ptr<SystemOps>(const Shared<ManualAppStore>&)> make_system;
  std::function<NowPlaying()> now_playing;
};
using LiveSessions = std::map<std::string, ConnectionId>;

struct AgentState {
  AgentState(TrustStore trust, BlockList blocked, ManualAppStore manual, SettingsStore settings);

  std::shared_ptr<std::atomic<std::uint64_t>> connection_count;
  // Moves on each time a device is forgotten or blocked, once the lists show it and before
  // the page is answered: a paired session that sees it moved looks at its own device
  // again before it runs the phone's next message.
  std::shared_ptr<std::atomic<std::uint64_t>> trust_withdrawals;
  Shared<TrustStore> known_devices;
  Shared<BlockList> blocked_devices;
  Shared<PendingApprovals> pending_approvals;
  Shared<LiveSessions> live_sessions;
  rt::BroadcastSender<DeviceDropped> device_dropped_tx;
  // Tells a session that a newer one of its device took its place: only that session
  // wakes, whatever the number of phones.
  rt::KeyedSignal<ConnectionId> superseded_tx;
  Shared<ManualAppStore> manual_apps;
  Shared<PairingTokenSlot> pairing_token;
  rt::BroadcastSender<SharedFrame> open_windows_tx;
  Shared<std::optional<SharedFrame>> open_windows_cache;
  rt::BroadcastSender<SharedFrame> now_playing_tx;
  Shared<std::optional<SharedFrame>> now_playing_cache;
  Shared<SettingsStore> settings;
  // Saves again each store whose save failed, until one succeeds.
  SaveRetry save_retry;
  Guarded<std::optional<ShutdownSender>> shutdown_tx;
  Guarded<std::optional<Advertiser>> advertiser;
  Guarded<std::optional<WindowHook>> window_hook;
  std::atomic<std::uint16_t> bound_port{0};
  // Set by a test host before the first start; none in the shipped shells.
  std::optional<SystemStandIn> system_stand_in;

  // Start and stop run one at a time, so a stop during a start can't leave half a run.
  std::mutex lifecycle;

  // Reads the manual applications while the agent starts (load_manual_apps_behind); last,
  // so that it is joined before anything it could still reach is gone.
  std::jthread manual_apps_loader;

  bool running() { return shutdown_tx.lock()->has_value(); }
};

}  // namespace quorvane

#pragma once
// Starting and stopping the agent's WebSocket server, and its status.

#include "base/result.hpp"
#include "core/agent_state.hpp"
#include "core/host_identity.hpp"
#include "core/net/unpaired_gate.hpp"
#include "runtime/runtime.hpp"
#include "system/now_playing.hpp"
#include "system/system_ops.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace quorvane {

// Result of start and stop, payload of agent-status: {"running","address"}.
struct AgentRunState {
  bool running = false;
  std::string address;
  std::string to_json() const;
};

// Result of get_status: {"running","address","connections"}.
struct AgentStatus {
  bool running = false;
  std::string address;
  std::uint64_t connections = 0;
  std::string to_json() const;
};

// Everything the tasks of one server run share; cloned into every connection.
struct ServerContext {
  AppHandle app;
  std::shared_ptr<SystemOps> system;
  rt::Runtime* runtime = nullptr;
  std::shared_ptr<std::atomic<std::uint64_t>> connection_count;
  Shared<TrustStore> known_devices;
  Shared<BlockList> blocked_devices;
  Shared<PendingApprovals> pending_approvals;
  Shared<LiveSessions> live_sessions;
  ShutdownSender shutdown_tx;
  rt::BroadcastSender<DeviceDropped> device_dropped_tx;
  rt::KeyedSignal<ConnectionId> superseded_tx;
  Shared<PairingTokenSlot> pairing_token;
  rt::BroadcastSender<SharedFrame> open_windows_tx;
  Shared<std::optional<SharedFrame>> open_windows_cache;
  rt::BroadcastSender<SharedFrame> now_playing_tx;
  Shared<std::optional<SharedFrame>> now_playing_cache;
  std::shared_ptr<std::atomic<std::uint64_t>> trust_withdrawals{};
  // The current media session (blocking); the system layer's query unless a test fakes it.
  std::function<NowPlaying()> now_playing_query = default_now_playing_query();
  // The run's connections that have not paired (one gate per run, shared by its clones).
  std::shared_ptr<UnpairedGate> unpaired = std::make_shared<UnpairedGate>();

  static std::function<NowPlaying()> default_now_playing_query();
};

// The first free port of 8765…8785 on 0.0.0.0, or "No free port in 8765–8785: <last error>".
// The listener is bound to `ex` (the accept loop's strand).
Result<std::pair<boost::asio::ip::tcp::acceptor, std::uint16_t>> bind_with_fallback(
    const boost::asio::any_io_executor& ex);

// Blocking; may be called from any thread. Start and stop are serialised.
Result<AgentRunState> start_server(const AppHandle& app, AgentState& state, rt::Runtime& runtime);
Result<AgentRunState> stop_agent(const AppHandle& app, AgentState& state);
AgentStatus get_status(AgentState& state);

}  // namespace quorvane

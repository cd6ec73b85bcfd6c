#pragma once
// One task per accepted connection: the WebSocket session with one phone.

#include "core/agent_state.hpp"
#include "core/net/server.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace quorvane {

inline constexpr std::chrono::seconds kHeartbeatInterval{15};

// The pairing state of one connection, lent to the handshake while it runs.
struct Session {
  std::optional<std::string> device_id;
  ConnectionId connection_id = 0;
  bool paired = false;
};

// Takes the next id from the process-wide connection counter (one per successful upgrade).
ConnectionId next_connection_id();

// With the live-session lock held: removes the device's entry only while it names this
// connection. True when it removed it.
bool remove_session_if_current(LiveSessions& sessions, const std::string& device_id, ConnectionId id);

// The session task; ends by itself (phone gone, heartbeat, superseded, dropped, shutdown).
boost::asio::awaitable<void> handle_connection(ServerContext ctx, boost::asio::ip::tcp::socket socket,
                                               boost::asio::ip::tcp::endpoint peer);

}  // namespace quorvane

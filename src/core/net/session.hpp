#pragma once
// One task per accepted connection: the WebSocket session with one phone.

#include "core/agent_state.hpp"
#include "core/net/server.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

class AppSearch;  // system/app_search.hpp

inline constexpr std::chrono::seconds kHeartbeatInterval{15};

// The pairing state of one connection, lent to the handshake while it runs.
struct Session {
  std::optional<std::string> device_id;
  ConnectionId connection_id = 0;
  bool paired = false;
  // The peer's IP address: the unit that the bounds on unpaired connections and waiting
  // prompts count by.
  std::string peer_address;
  // This connection's ticket among the run's unpaired connections; 0 while it is not one.
  std::uint64_t unpaired_ticket = 0;
  // The count of trust withdrawals (ServerContext::trust_withdrawals) when this session
  // last knew its device trusted and not blocked: taken before a handshake's verdict.
  std::uint64_t withdrawals_seen = 0;
  // The phone's last list_apps search, made at its first search; shared with the lookup
  // pool's thread that may run the next one while the session waits for it.
  std::shared_ptr<AppSearch> search;
};

// Takes the next id from the process-wide connection counter (one per successful upgrade).
ConnectionId next_connection_id();

// With the live-session lock held: removes the device's entry only while it names this
// connection. True when it removed it.
bool remove_session_if_current(LiveSessions& sessions, const std::string& device_id, ConnectionId id);

// The session task; ends by itself (phone gone, heartbeat, superseded, dropped, shutdown, or
// closed to make room for a newer unpaired connection). However it ends, an exception or the
// runtime's stop included, its teardown runs once.
boost::asio::awaitable<void> handle_connection(ServerContext ctx, boost::asio::ip::tcp::socket socket,
                                               boost::asio::ip::tcp::endpoint peer);

}  // namespace quorvane

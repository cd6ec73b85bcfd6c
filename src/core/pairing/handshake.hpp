#pragma once
// The phone's handshake: refused (blocked), let in (trusted key, or a valid one-time token),
// told its key is stale (revoked), or made to wait for the user's Allow / Deny / Block.

#include "core/net/frame_io.hpp"
#include "core/net/limits.hpp"
#include "core/net/server.hpp"
#include "core/net/session.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <string>

namespace quorvane {

inline constexpr std::chrono::seconds kApprovalTimeout{60};

// Awaited in place by the session (which does nothing else meanwhile). True when the phone
// went away while it waited for the user, so the session must end.
boost::asio::awaitable<bool> handle_handshake(ServerContext& ctx, Session& session, FrameIo& io,
                                              const std::string& request_id, const nlohmann::json& payload);

// Marks the session as the device's live one; an older session of the device is told to close.
void register_session(ServerContext& ctx, Session& session, const std::string& device_id);

}  // namespace quorvane

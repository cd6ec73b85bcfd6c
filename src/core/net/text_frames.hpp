#pragma once
// What a session does with a text message from its phone, and the notices it sends.

#include "core/net/frame_io.hpp"
#include "core/net/server.hpp"
#include "core/net/session.hpp"
#include "core/window_events.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace quorvane {

enum class TextFrameAction { Continue, EndSession };

// Answers a command, or drives a handshake; the reply is sent on `io`. A command that
// throws is answered commandFailed with the exception's text and logged with `peer_name`;
// the session goes on.
boost::asio::awaitable<TextFrameAction> handle_text(ServerContext& ctx, Session& session, FrameIo& io,
                                                    const std::string& text, const std::string& peer_name);

// The event sent to a device's session before it is closed for being forgotten or blocked.
std::string drop_notice(DropReason reason);

}  // namespace quorvane

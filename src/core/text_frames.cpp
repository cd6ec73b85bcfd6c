/*
 * Builds the JSON text frames the server sends a connected device: the reply to any incoming text
 * frame, and the notice sent when the PC drops a pairing. nlohmann::json keeps keys sorted, so
 * each frame dumps as id, message, payload, protocolVersion, type.
 */
#include "core/text_frames.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {

// Until the command protocol is wired in, nothing is authorised.
boost::asio::awaitable<TextFrameAction> handle_text(ServerContext&, Session&, FrameIo& io, const std::string&) {
  nlohmann::json frame = {{"id", "agt-err-0"},
                          {"message", "unknown"},
                          {"payload",
                           {{"code", "unauthorized"}, {"reason", "Device is not paired. Approve it on the PC first."}}},
                          {"protocolVersion", 1},
                          {"type", "error"}};
  co_await io.send_text(frame.dump());
  co_return TextFrameAction::Continue;
}

// Any reason other than Blocked, that is Forgotten, yields the revoked message and reason.
std::string drop_notice(DropReason reason) {
  nlohmann::json frame = {
      {"id", "agt-evt-0"},
      {"message", reason == DropReason::Blocked ? "pairing_blocked" : "pairing_revoked"},
      {"payload",
       {{"reason", reason == DropReason::Blocked ? "This PC blocked this device." : "This PC removed the connection."}}},
      {"protocolVersion", 1},
      {"type", "event"}};
  return frame.dump();
}

}  // namespace quorvane

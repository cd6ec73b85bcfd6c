#pragma once
// A phone as the tests drive it: a WebSocket client that speaks the agent's envelope.

#include "ws_client.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace quorvane::testing {

class Phone {
 public:
  explicit Phone(std::uint16_t port = 8765, int receive_buffer = 0, const std::string& source = "")
      : ws_(port, "127.0.0.1", receive_buffer, source) {}
  // A phone on another host: its connection comes from `source` (127.0.0.2 and on).
  static std::unique_ptr<Phone> from(const std::string& source) { return std::make_unique<Phone>(8765, 0, source); }

  // Sends {"id","message","payload","protocolVersion","type":"command"}.
  void command(const std::string& id, const std::string& message, nlohmann::json payload = nlohmann::json::object()) {
    ws_.send(nlohmann::json{{"id", id}, {"message", message}, {"payload", std::move(payload)},
                            {"protocolVersion", 1}, {"type", "command"}}
                 .dump());
  }
  void handshake(const std::string& device_id, const std::string& name,
                 const std::optional<std::string>& trust_key = std::nullopt,
                 const std::optional<std::string>& token = std::nullopt) {
    nlohmann::json payload{{"deviceId", device_id}, {"deviceName", name}};
    if (trust_key) payload["trustKey"] = *trust_key;
    if (token) payload["pairingToken"] = *token;
    command("hs-" + device_id, "handshake", payload);
  }
  // The next frame, parsed, whatever it is.
  nlohmann::json next_any(std::chrono::milliseconds timeout = 20s) {
    last_text_ = ws_.read_text(timeout);
    return nlohmann::json::parse(last_text_);
  }
  // The next frame that is not a live-feed event. A paired phone gets open_windows and
  // now_playing whenever the watchers publish, which on a slow machine (Wine) can be just
  // after pairing, between any two replies.
  nlohmann::json next(std::chrono::milliseconds timeout = 20s) {
    for (;;) {
      auto frame = next_any(timeout);
      if (!is_feed_event(frame)) return frame;
    }
  }
  static bool is_feed_event(const nlohmann::json& frame) {
    return frame.value("type", "") == "event" &&
           (frame.value("message", "") == "open_windows" || frame.value("message", "") == "now_playing");
  }
  const std::string& last_text() const { return last_text_; }
  WsClient& ws() { return ws_; }

 private:
  WsClient ws_;
  std::string last_text_;
};

}  // namespace quorvane::testing

/*
 * Turns native-side happenings into named events for the page through the app handle, each payload
 * a JSON string; emit_event checks the name and is the one path the helpers below take.
 */
#include "core/window_events.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {

std::string_view drop_reason_name(DropReason reason) {
  return reason == DropReason::Blocked ? "Blocked" : "Forgotten";
}

std::string ConnectionCount::to_json() const {
  nlohmann::ordered_json j;
  j["count"] = count;
  return j.dump();
}

bool emit_event(const AppHandle& app, std::string_view event, std::string payload_json) {
  if (!app || event.empty()) return false;
  for (char c : event) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return app->emit(event, std::move(payload_json));
}

void emit_connections(const AppHandle& app, std::uint64_t count) {
  emit_event(app, "agent-connections", ConnectionCount{count}.to_json());
}

// The payload is the JSON literal null, so this event carries no data.
void emit_devices_changed(const AppHandle& app) { emit_event(app, "devices-changed", "null"); }

void emit_pairing_cancelled(const AppHandle& app, std::string_view request_id) {
  nlohmann::json payload;  // a free object: keys in ascending order
  payload["requestId"] = request_id;
  // Compact output with non-ASCII left unescaped; invalid UTF-8 in the id is replaced by U+FFFD
  // instead of making dump throw.
  emit_event(app, "pairing-cancelled", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quorvane

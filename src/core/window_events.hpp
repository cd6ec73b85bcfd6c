#pragma once
// Window events: what the native side tells the page, and the small records they carry.

#include "core/shell.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

enum class DropReason : std::uint8_t { Forgotten = 0, Blocked = 1 };

// Sent on the device-dropped channel to that device's live session.
struct DeviceDropped {
  std::string device_id;
  DropReason reason = DropReason::Forgotten;
  // Only that connection of the device, when set (blocking from the pairing prompt ends
  // the device's paired session but not the one still waiting for the answer).
  std::optional<std::uint64_t> connection_id;
};

std::string_view drop_reason_name(DropReason reason);

// Payload of agent-connections: {"count": n}.
struct ConnectionCount {
  std::uint64_t count = 0;
  std::string to_json() const;
};

// Emits through the shell after checking the event name (letters, digits, "-", "/", ":",
// "_"); a bad name or a failed delivery is reported as false and otherwise ignored.
bool emit_event(const AppHandle& app, std::string_view event, std::string payload_json);

void emit_connections(const AppHandle& app, std::uint64_t count);
void emit_devices_changed(const AppHandle& app);
void emit_pairing_cancelled(const AppHandle& app, std::string_view request_id);

}  // namespace quorvane

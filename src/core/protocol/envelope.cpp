/*
 * Writes the JSON envelope of every frame and converts the wire enums to their names.
 * begin_frame_text and end_frame_text bracket a payload that the caller writes. build_frame_text,
 * error_frame and handshake_ack are built on that pair, and build_frame and event_frame first
 * serialize a JSON document through dump_frame_json. next_message_id draws from a process-wide
 * atomic counter, and payload_u64 turns payload numbers into non-negative counts.
 */
#include "core/protocol/envelope.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "text/json_string.hpp"


namespace quorvane {
namespace {

using nlohmann::json;

// Never reset: ids stay unique for the life of the process, across server restarts.
std::atomic<std::uint64_t> message_counter{0};

// The ceiling for payload numbers: the largest int64_t, which fits both signed and unsigned 64-bit
// types.
constexpr std::uint64_t kMaxPayloadU64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

// The return after each switch covers values outside the enumerators, such as ones made by a cast;
// they are written as the last name listed.
std::string_view envelope_type_name(EnvelopeType type) {
  switch (type) {
    case EnvelopeType::Command: return "command";
    case EnvelopeType::Ack: return "ack";
    case EnvelopeType::Error: return "error";
    case EnvelopeType::Event: return "event";
  }
  return "error";
}

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidPayload: return "invalidPayload";
    case ErrorCode::Unauthorized: return "unauthorized";
    case ErrorCode::CommandFailed: return "commandFailed";
  }
  return "commandFailed";
}

std::string_view handshake_status_name(HandshakeStatus status) {
  switch (status) {
    case HandshakeStatus::Trusted: return "trusted";
    case HandshakeStatus::AwaitingApproval: return "awaitingApproval";
    case HandshakeStatus::Revoked: return "revoked";
    case HandshakeStatus::Blocked: return "blocked";
  }
  return "blocked";
}

std::string next_message_id(std::string_view kind) {
  // Relaxed order is enough: each caller only needs a number no other caller gets, not ordering
  // with other memory.
  const std::uint64_t n = message_counter.fetch_add(1, std::memory_order_relaxed);
  std::string id = "agt-";
  id.append(kind);
  id += '-';
  id += std::to_string(n);
  return id;
}

std::string dump_frame_json(const json& value) {
  // Texts from the system (error messages, file names) or quoted by the JSON reader may
  // hold invalid UTF-8; the default handler would throw here instead of sending a frame.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_frame_string(std::string& out, std::string_view text) { text::append_json_string(out, text); }

// Exactly one JSON value must be appended between this call and end_frame_text, or the frame is
// not valid JSON.
void begin_frame_text(std::string& out, std::string_view id, std::string_view message) {
  // The envelope's keys in ascending byte order: id, message, payload, protocolVersion, type.
  out += "{\"id\":";
  append_frame_string(out, id);
  out += ",\"message\":";
  append_frame_string(out, message);
  out += ",\"payload\":";
}

void end_frame_text(std::string& out, EnvelopeType type) {
  out += ",\"protocolVersion\":";
  out += std::to_string(kProtocolVersion);
  out += ",\"type\":\"";
  out.append(envelope_type_name(type));
  out += "\"}";
}

std::string build_frame_text(EnvelopeType type, std::string_view id, std::string_view message,
                             std::string_view payload_json) {
  std::string frame;
  // The 72 bytes cover the fixed key text, the version digits and the type name.
  frame.reserve(id.size() + message.size() + payload_json.size() + 72);
  begin_frame_text(frame, id, message);
  frame.append(payload_json);
  end_frame_text(frame, type);
  return frame;
}

std::string build_frame(EnvelopeType type, std::string_view id, std::string_view message, const json& payload) {
  return build_frame_text(type, id, message, dump_frame_json(payload));
}

std::string error_frame(std::string_view id, std::string_view message, ErrorCode code, std::string_view reason) {
  std::string payload = "{\"code\":\"";
  payload.append(error_code_name(code));
  payload += "\",\"reason\":";
  append_frame_string(payload, reason);
  payload += '}';
  return build_frame_text(EnvelopeType::Error, id, message, payload);
}

std::string event_frame(std::string_view message, const json& payload) {
  return build_frame(EnvelopeType::Event, next_message_id(kIdKindEvent), message, payload);
}

std::string handshake_ack(std::string_view request_id, std::string_view pc_name, HandshakeStatus status) {
  // Going through HandshakeAck takes both version numbers from its member defaults.
  const HandshakeAck ack{.device_name = std::string(pc_name), .status = status};
  std::string payload = "{\"agentMinVersion\":" + std::to_string(ack.agent_min_version) +
                        ",\"agentVersion\":" + std::to_string(ack.agent_version) + ",\"deviceName\":";
  append_frame_string(payload, ack.device_name);
  payload += ",\"status\":\"";
  payload.append(handshake_status_name(ack.status));
  payload += "\"}";
  return build_frame_text(EnvelopeType::Ack, request_id, "handshake", payload);
}

std::optional<std::uint64_t> payload_u64(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    // For example, 2^64-1 becomes 2^63-1.
    return n > kMaxPayloadU64 ? kMaxPayloadU64 : n;
  }
  // nlohmann counts unsigned numbers as integers too, but those have already returned, so only
  // signed values arrive here.
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
  }
  if (value->is_number_float()) {
    // Converting a double outside the target's range is undefined behaviour: compare first,
    // truncate only what is known to fit.
    const double d = value->get<double>();
    if (std::isnan(d)) return std::nullopt;
    // The literal is exactly 2^63, the first value not below the cap; the comparison comes before
    // any conversion.
    if (d >= 9223372036854775808.0) return kMaxPayloadU64;  // 2^63 and above, +inf included
    const double truncated = std::trunc(d);
    // 3.9 gives 3; -0.5 truncates to -0, which is not below 0.0 and so gives 0.
    if (truncated < 0.0) return std::nullopt;  // -1 and below, -inf included; -0.5 gives -0
    return static_cast<std::uint64_t>(truncated);
  }
  // Strings, booleans, null, arrays and objects give none.
  return std::nullopt;
}

}  // namespace quorvane

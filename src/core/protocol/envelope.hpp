#pragma once
// The one JSON object of every WebSocket text message between a phone and the agent,
// and the builders that write it. Every frame the agent writes is compact, has its keys in
// ascending byte order at every depth (nlohmann::json is a std::map), escapes only what
// JSON requires and replaces invalid UTF-8 by U+FFFD, so a frame can always be sent.
// All functions are thread-safe; the builders never fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quorvane {

inline constexpr std::uint64_t kProtocolVersion = 1;
inline constexpr std::uint64_t kAgentVersion = 1;
inline constexpr std::uint64_t kAgentMinVersion = 1;

enum class EnvelopeType { Command, Ack, Error, Event };
std::string_view envelope_type_name(EnvelopeType type);  // "command", "ack", "error", "event"

enum class ErrorCode { InvalidPayload, Unauthorized, CommandFailed };
std::string_view error_code_name(ErrorCode code);  // "invalidPayload", "unauthorized", "commandFailed"

enum class HandshakeStatus { Trusted, AwaitingApproval, Revoked, Blocked };
std::string_view handshake_status_name(HandshakeStatus status);  // "trusted", "awaitingApproval", …

// The payload of the ack to "handshake".
struct HandshakeAck {
  std::uint64_t agent_min_version = kAgentMinVersion;
  std::uint64_t agent_version = kAgentVersion;
  std::string device_name;
  HandshakeStatus status = HandshakeStatus::Trusted;
};

// Kinds of agent-made ids.
inline constexpr std::string_view kIdKindEvent = "evt";
inline constexpr std::string_view kIdKindRequest = "req";
inline constexpr std::string_view kIdKindServer = "srv";
inline constexpr std::string_view kIdKindError = "err";

// "agt-{kind}-{n}" with the next number of the one process-wide counter, which starts at 0
// and is shared by every kind (fetch-and-add: no number is taken twice).
std::string next_message_id(std::string_view kind);

// {"id","message","payload","protocolVersion":1,"type"} as compact text.
std::string build_frame(EnvelopeType type, std::string_view id, std::string_view message,
                        const nlohmann::json& payload);

// The same with a payload already written as frame JSON (compact, keys in ascending byte
// order, strings written by append_frame_string): for the replies of a fixed shape, which
// need no JSON document.
std::string build_frame_text(EnvelopeType type, std::string_view id, std::string_view message,
                             std::string_view payload_json);

// build_frame_text in place, for a payload written straight into the frame: the first
// call writes the envelope up to the payload, the caller appends the payload, the second
// call closes the envelope.
void begin_frame_text(std::string& out, std::string_view id, std::string_view message);
void end_frame_text(std::string& out, EnvelopeType type);

// Appends `text` as a JSON string exactly as every frame writes one: quotation marks
// around it, only what JSON requires escaped, invalid UTF-8 replaced by U+FFFD.
void append_frame_string(std::string& out, std::string_view text);

// An error envelope with the payload {"code","reason"}.
std::string error_frame(std::string_view id, std::string_view message, ErrorCode code, std::string_view reason);

// An event envelope with a new id of kind evt.
std::string event_frame(std::string_view message, const nlohmann::json& payload);

// The ack to "handshake" with a HandshakeAck payload.
std::string handshake_ack(std::string_view request_id, std::string_view pc_name, HandshakeStatus status);

// A non-negative number read from a command's payload (nullptr when the key is absent):
// none for anything but a number, none for a negative integer, 2^63-1 for anything above
// it; a fraction is truncated toward zero, and none when that leaves a negative number.
std::optional<std::uint64_t> payload_u64(const nlohmann::json* value);

// The text of a JSON value as every frame is written (compact, replacing invalid UTF-8).
std::string dump_frame_json(const nlohmann::json& value);

}  // namespace quorvane

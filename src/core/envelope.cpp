#include "core/envelope.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>


namespace quorvane {
namespace {

using nlohmann::json;

// Never reset: ids stay unique for the life of the process, across server restarts.
std::atomic<std::uint64_t> message_counter{0};

constexpr std::uint64_t kMaxPayloadU64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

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

namespace {

// The bytes that may follow a UTF-8 lead byte, as the well-formed sequences of the Unicode
// standard allow them: the second byte's range depends on the lead (no overlong forms, no
// surrogates, nothing above U+10FFFF), the others are always 80-BF. Zero length: not a lead.
struct LeadRule {
  std::uint8_t length;
  std::uint8_t second_low;
  std::uint8_t second_high;
};

constexpr LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at p[i] (a byte of 80 or above), or 0 when it
// is ill-formed; `k` gets how many of its bytes were read before it broke.
std::size_t sequence_length(const unsigned char* p, std::size_t i, std::size_t n, std::size_t& k) {
  const LeadRule rule = lead_rule(p[i]);
  k = 1;
  if (rule.length == 0) return 0;
  for (; k < rule.length && i + k < n; ++k) {
    const unsigned char low = k == 1 ? rule.second_low : 0x80;
    const unsigned char high = k == 1 ? rule.second_high : 0xBF;
    if (p[i + k] < low || p[i + k] > high) return 0;
  }
  return k == rule.length ? k : 0;
}

// Bytes that a frame string holds as they are: printable ASCII but the quotation mark and
// the reverse solidus.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The first position from `i` on whose byte is not a plain byte (or `n`): eight bytes at a
// time while none of them is a quotation mark, a reverse solidus, a control character or a
// byte of 80 and above (the usual test for a zero byte, on the word xor-ed with each mark
// and on the word itself for the controls), then one at a time.
std::size_t skip_plain(const unsigned char* p, std::size_t i, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t solidus = w ^ (kOnes * '\\');
    const std::uint64_t stops =
        ((quote - kOnes) & ~quote) | ((solidus - kOnes) & ~solidus) | ((w - kOnes * 0x20) & ~w) | w;
    if (stops & kHighs) break;
  }
  while (i < n && kPlainByte[p[i]]) ++i;
  return i;
}

}  // namespace

void append_frame_string(std::string& out, std::string_view text) {
  // Escapes and replaces as the JSON library's writer does with its replacing error handler
  // and without ensure_ascii: the two-letter escapes where JSON has them, \u00xx (lower-case
  // hexadecimal) for the other controls, every other valid character as it is; an
  // ill-formed sequence becomes one U+FFFD and the byte that broke it is read again as a
  // new start. Runs that need nothing are copied in one piece.
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t copied = 0;  // the text before this is in `out`
  std::size_t i = 0;
  out.push_back('"');
  while (i < n) {
    i = skip_plain(p, i, n);
    if (i == n) break;
    const unsigned char c = p[i];
    std::size_t k = 1;
    if (c >= 0x80) {
      if (const std::size_t length = sequence_length(p, i, n, k); length != 0) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + copied, i - copied);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out.append(escape, sizeof escape);
        } else {
          // A lone lead or a stray byte is used up; a broken sequence's last byte is read
          // again as a new start.
          out.append(kReplacement);
        }
    }
    i += c >= 0x80 ? k : 1;
    copied = i;
  }
  out.append(text.data() + copied, n - copied);
  out.push_back('"');
}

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
    return n > kMaxPayloadU64 ? kMaxPayloadU64 : n;
  }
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
    if (d >= 9223372036854775808.0) return kMaxPayloadU64;  // 2^63 and above, +inf included
    const double truncated = std::trunc(d);
    if (truncated < 0.0) return std::nullopt;  // -1 and below, -inf included; -0.5 gives -0
    return static_cast<std::uint64_t>(truncated);
  }
  return std::nullopt;
}

}  // namespace quorvane

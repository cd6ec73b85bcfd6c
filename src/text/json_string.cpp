#include "text/json_string.hpp"
#include "text/json_string_word.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace quorvane::text {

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

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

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
// byte of 80 and above, then one at a time.
std::size_t skip_plain(const unsigned char* p, std::size_t i, std::size_t n) {
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((json_string_stops(w) | w) & kByteHighBits) break;
  }
  while (i < n && kPlainByte[p[i]]) ++i;
  return i;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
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
          out.append(kReplacementUtf8);
        }
    }
    i += c >= 0x80 ? k : 1;
    copied = i;
  }
  out.append(text.data() + copied, n - copied);
  out.push_back('"');
}

std::string read_written_json_string(std::string_view written, std::size_t& at) {
  std::string out;
  read_written_json_string(written, at, out);
  return out;
}

void read_written_json_string(std::string_view written, std::size_t& at, std::string& out) {
  out.clear();
  while (at < written.size() && written[at] != '"') {
    const std::size_t plain = written.find_first_of("\\\"", at);
    out.append(written.substr(at, plain - at));
    at = plain;
    if (at >= written.size() || written[at] == '"') break;
    const char escape = written[at + 1];
    at += 2;
    switch (escape) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':  // the other controls, as four hexadecimal digits
        out += static_cast<char>(std::stoi(std::string(written.substr(at, 4)), nullptr, 16));
        at += 4;
        break;
      default: out += escape;  // the quotation mark and the reverse solidus
    }
  }
  ++at;
}

}  // namespace quorvane::text

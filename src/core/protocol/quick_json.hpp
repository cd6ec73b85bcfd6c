#pragma once
// A small strict JSON reader for the texts the agent reads most (phone frames, store files),
// used before the JSON library's reader, which allocates its token buffers anew for every
// text and goes through a callback per token. It accepts only what it is sure the library
// reads the same way: integers that fit without rounding, strings with any escape, nesting
// up to a limit well under the callers' own. On anything else, wrong or merely unusual (a
// fraction or an exponent, a long integer, a key given twice where the caller gives up on
// it, any fault), a read returns false and the caller reads the text again with the
// library, for its verdict and its own wording of a fault.

#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf.hpp"

namespace quorvane {

template <class Json>
class QuickJsonReader {
 public:
  // What a key given twice in one object does: the last value counts (as in a parse into a
  // document), or the read gives up.
  enum class RepeatedKey { LastCounts, GiveUp };

  QuickJsonReader(std::string_view text, int max_depth, RepeatedKey repeated)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), repeated_(repeated) {}

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // Takes `c` when it comes next.
  bool take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool next_is(char c) const { return p_ < end_ && *p_ == c; }

  // Nothing but white space is left.
  bool at_end() {
    skip_space();
    return p_ == end_;
  }

  // One value that sits at `depth` (a container in it is at depth + 1), stored in `out`
  // unless that is null.
  bool value(Json* out, int depth) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        if (out == nullptr) return string(nullptr);
        std::string text;
        if (!string(&text)) return false;
        *out = std::move(text);
        return true;
      }
      case 't': return literal("true", out, true);
      case 'f': return literal("false", out, false);
      case 'n': return literal("null", out, nullptr);
      default: return integer(out);
    }
  }

  // A string at the reader's position (its opening quotation mark); the decoded text goes
  // to `out` unless that is null. Text must be valid UTF-8 without control characters; an
  // escaped surrogate only as a pair.
  bool string(std::string* out) {
    if (!take('"')) return false;
    for (;;) {
      const char* run = p_;
      bool ascii = true;
      while (p_ < end_) {
        const auto byte = static_cast<unsigned char>(*p_);
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        if (byte >= 0x80) ascii = false;
        ++p_;
      }
      const std::string_view plain(run, static_cast<std::size_t>(p_ - run));
      if (!ascii && !text::is_valid_utf8(plain)) return false;
      if (out != nullptr) out->append(plain);
      if (p_ >= end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || p_ >= end_) return false;  // a control character, or the text ends
      char plain_escape = 0;
      switch (*p_++) {
        case '"': plain_escape = '"'; break;
        case '\\': plain_escape = '\\'; break;
        case '/': plain_escape = '/'; break;
        case 'b': plain_escape = '\b'; break;
        case 'f': plain_escape = '\f'; break;
        case 'n': plain_escape = '\n'; break;
        case 'r': plain_escape = '\r'; break;
        case 't': plain_escape = '\t'; break;
        case 'u': {
          char32_t unit;
          if (!hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out != nullptr) text::append_utf8(*out, unit);
          continue;
        }
        default: return false;
      }
      if (out != nullptr) *out += plain_escape;
    }
  }

 private:
  // Objects larger than this are left to the library when a repeated key gives up (finding
  // one is a walk over the keys read so far in an ordered document).
  static constexpr std::size_t kMaxCheckedKeys = 64;

  template <class V>
  bool literal(std::string_view word, Json* out, V v) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    if (out != nullptr) *out = v;
    return true;
  }

  bool object(Json* out, int depth) {
    if (depth > max_depth_) return false;
    ++p_;
    if (out != nullptr) {
      if (out->is_object()) {
        // A value read again into the same place (a list file's records, one after the
        // other): the room of the previous one is used again.
        out->template get_ref<typename Json::object_t&>().clear();
      } else {
        *out = Json::object();
        // An ordered document keeps an object's members in a vector: room for a record's
        // few fields at once instead of growing it member by member.
        auto& members = out->template get_ref<typename Json::object_t&>();
        if constexpr (requires { members.reserve(4); }) members.reserve(4);
      }
    }
    skip_space();
    if (take('}')) return true;
    std::string name;
    for (std::size_t count = 1;; ++count) {
      name.clear();
      skip_space();
      if (!string(out != nullptr ? &name : nullptr)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      Json* slot = nullptr;
      if (out != nullptr) {
        if (repeated_ == RepeatedKey::GiveUp) {
          if (count > kMaxCheckedKeys || out->contains(name)) return false;
        }
        slot = &(*out)[name];
      }
      if (!value(slot, depth)) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(Json* out, int depth) {
    if (depth > max_depth_) return false;
    ++p_;
    if (out != nullptr) *out = Json::array();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      if (!value(out != nullptr ? &out->emplace_back() : nullptr, depth)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // An integer of at most 18 digits (no rounding, no overflow), signed when it has a minus
  // sign and unsigned otherwise, as the library stores them.
  bool integer(Json* out) {
    const bool negative = take('-');
    const char* digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const auto count = static_cast<std::size_t>(p_ - digits);
    if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    if (out == nullptr) return true;
    std::uint64_t n = 0;
    for (const char* d = digits; d < p_; ++d) n = n * 10 + static_cast<std::uint64_t>(*d - '0');
    if (negative)
      *out = -static_cast<std::int64_t>(n);
    else
      *out = n;
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(char32_t& unit) {
    if (end_ - p_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(*p_++);
      if (d < 0) return false;
      unit = unit * 16 + static_cast<char32_t>(d);
    }
    return true;
  }

  const char* p_;
  const char* end_;
  int max_depth_;
  RepeatedKey repeated_;
};

}  // namespace quorvane

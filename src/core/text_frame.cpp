#include "core/text_frame.hpp"

#include <optional>
#include <vector>

#include "core/dispatch.hpp"
#include "core/envelope.hpp"
#include "text/utf.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The parts of an envelope that the agent reads, taken in one pass over the text. A key of
// the top-level object given twice counts with its last value, as a parse into a document
// would have it.
struct Envelope {
  bool is_object = false;
  std::optional<std::string> type;     // none: absent or not a string
  std::optional<std::string> message;  // the same
  std::optional<std::string> id;       // the same
  std::optional<json> payload;         // none: absent
};

// Reads the text once, with the JSON library's own reader and its own descriptions of what
// is wrong. Only `payload` is built into a document; the envelope's other values are kept
// as plain strings and everything else is only checked. Nesting deeper than the limit is
// refused as it is met, before anything that deep exists: building, copying and writing
// values are recursive in the JSON library, so a deep text would otherwise overflow the
// stack.
class EnvelopeReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  Envelope envelope;
  std::optional<std::string> failure;

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(number_integer_t value) { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value); }
  bool number_float(number_float_t value, const string_t&) { return scalar(value); }
  bool binary(binary_t&) { return true; }  // only the binary formats have it, never JSON text
  bool string(string_t& value) {
    if (depth_ == 1 && field_ != Field::Payload) {
      if (std::optional<std::string>* text = text_field()) *text = std::move(value);
      return true;
    }
    return scalar(std::move(value));
  }
  bool start_object(std::size_t) { return enter(json::value_t::object); }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(json::value_t::array); }
  bool end_array() { return leave(); }
  bool key(string_t& name) {
    if (depth_ == 1) {
      field_ = name == "type"      ? Field::Type
               : name == "message" ? Field::Message
               : name == "id"      ? Field::Id
               : name == "payload" ? Field::Payload
                                   : Field::Other;
      // The last of two equal keys counts: forget what an earlier one gave.
      if (std::optional<std::string>* text = text_field()) text->reset();
    } else if (building()) {
      key_ = std::move(name);
    }
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    failure = ex.what();
    return false;
  }

 private:
  enum class Field { Type, Message, Id, Payload, Other };

  std::optional<std::string>* text_field() {
    switch (field_) {
      case Field::Type: return &envelope.type;
      case Field::Message: return &envelope.message;
      case Field::Id: return &envelope.id;
      default: return nullptr;
    }
  }

  // Whether the value being read belongs to the payload.
  bool building() const { return depth_ >= 1 && field_ == Field::Payload && (depth_ == 1 || !stack_.empty()); }

  // Places a value read inside the payload (or the payload itself); returns where it went.
  json* place(json value) {
    if (depth_ == 1) {
      envelope.payload = std::move(value);
      return &*envelope.payload;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool scalar(json value) {
    if (depth_ == 1 && field_ != Field::Payload) {
      // A value of another type: the field reads as absent.
      if (std::optional<std::string>* text = text_field()) text->reset();
    } else if (building()) {
      place(std::move(value));
    }
    return true;
  }

  bool enter(json::value_t kind) {
    if (depth_ == 0) {
      envelope.is_object = kind == json::value_t::object;
    } else if (building()) {
      stack_.push_back(place(json(kind)));
    } else if (depth_ == 1) {
      if (std::optional<std::string>* text = text_field()) text->reset();
    }
    if (++depth_ > kMaxFrameNestingDepth) {
      failure = "nesting deeper than " + std::to_string(kMaxFrameNestingDepth) + " levels";
      return false;
    }
    return true;
  }

  bool leave() {
    --depth_;
    if (depth_ >= 1 && !stack_.empty()) stack_.pop_back();
    return true;
  }

  int depth_ = 0;
  Field field_ = Field::Other;
  std::vector<json*> stack_;  // the open containers of the payload, innermost last
  std::string key_;           // the key of the payload value being read
};

// The common frame read without the JSON library's reader, which allocates its token
// buffers anew for every text. It accepts only what it is sure the library reads the same
// way (an object at the top, integers that fit without rounding, strings with any escape,
// nesting well under the limit) and gives up on anything else, wrong or merely unusual:
// the library then reads the text again, for its verdict and its own wording of a fault.
class FastEnvelopeReader {
 public:
  explicit FastEnvelopeReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Envelope> read() {
    Envelope envelope;
    envelope.is_object = true;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (!take('}')) {
      for (;;) {
        std::string name;
        skip_space();
        if (!string(&name)) return std::nullopt;
        skip_space();
        if (!take(':')) return std::nullopt;
        skip_space();
        std::optional<std::string>* field = name == "type"      ? &envelope.type
                                            : name == "message" ? &envelope.message
                                            : name == "id"      ? &envelope.id
                                                                : nullptr;
        if (field != nullptr) {
          // A value of another type reads as absent; the last of two equal keys counts.
          if (p_ < end_ && *p_ == '"') {
            std::string value;
            if (!string(&value)) return std::nullopt;
            *field = std::move(value);
          } else {
            field->reset();
            if (!value(nullptr, 1)) return std::nullopt;
          }
        } else if (name == "payload") {
          envelope.payload.emplace();
          if (!value(&*envelope.payload, 1)) return std::nullopt;
        } else if (!value(nullptr, 1)) {
          return std::nullopt;
        }
        skip_space();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
      }
    }
    skip_space();
    if (p_ != end_) return std::nullopt;
    return envelope;
  }

 private:
  // Well under the limit, so that whatever is deeper is judged by the library's reader.
  static constexpr int kMaxDepth = 64;

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // One value at `depth` (the top-level object's members are at depth 1), stored in `out`
  // unless it is null.
  bool value(json* out, int depth) {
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
      case 't':
        if (!literal("true")) return false;
        if (out != nullptr) *out = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        if (out != nullptr) *out = false;
        return true;
      case 'n':
        if (!literal("null")) return false;
        if (out != nullptr) *out = nullptr;
        return true;
      default: return integer(out);
    }
  }

  bool object(json* out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    if (out != nullptr) *out = json::object();
    skip_space();
    if (take('}')) return true;
    for (;;) {
      std::string name;
      skip_space();
      if (!string(out != nullptr ? &name : nullptr)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      // A key given twice keeps its last value, as a parse into a document has it.
      if (!value(out != nullptr ? &(*out)[name] : nullptr, depth)) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(json* out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    if (out != nullptr) *out = json::array();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      json* slot = nullptr;
      if (out != nullptr) slot = &out->emplace_back();
      if (!value(slot, depth)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // An integer of at most 18 digits (no rounding, no overflow); anything with a fraction or
  // an exponent is left to the library.
  bool integer(json* out) {
    const bool negative = take('-');
    const char* digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const std::size_t count = static_cast<std::size_t>(p_ - digits);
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

  // A string at `p_` (its opening quotation mark); the decoded text goes to `out` unless it
  // is null. Text must be valid UTF-8 without control characters; an escaped surrogate only
  // as a pair.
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
      const char e = *p_++;
      char plain_escape = 0;
      switch (e) {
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
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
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

  const char* p_;
  const char* end_;
};

// The envelope read from the text, or the description of why the text is not one JSON
// value.
std::variant<Envelope, std::string> parse_frame(std::string_view text) {
  // The reader skips a leading byte-order mark silently, but a frame must be JSON only.
  if (text.starts_with(kUtf8ByteOrderMark)) return std::string("byte-order mark before the JSON text");
  if (std::optional<Envelope> envelope = FastEnvelopeReader(text).read()) return std::move(*envelope);
  EnvelopeReader reader;
  try {
    if (!json::sax_parse(text.data(), text.data() + text.size(), &reader) || reader.failure) {
      return reader.failure.value_or("unreadable JSON text");
    }
  } catch (const json::exception& ex) {
    return std::string(ex.what());
  }
  return std::move(reader.envelope);
}

TextFrameOutcome unreadable(std::string_view reason) {
  const std::string id = next_message_id(kIdKindError);
  return text_frame::Reply{error_frame(id, "unknown", ErrorCode::InvalidPayload, reason)};
}

}  // namespace

TextFrameOutcome handle_text_frame(const std::shared_ptr<SystemOps>& system, bool paired, std::string_view text) {
  auto read = read_text_frame(text);
  if (auto* command = std::get_if<text_frame::Command>(&read)) return run_text_command(system, paired, *command);
  return std::get<TextFrameOutcome>(std::move(read));
}

text_frame::Reply run_text_command(const std::shared_ptr<SystemOps>& system, bool paired,
                                   const text_frame::Command& command) {
  return text_frame::Reply{dispatch_command(system, paired, command.message, command.id, command.payload)};
}

bool command_uses_system(bool paired, std::string_view message) {
  return paired && (message == "list_apps" || message == "get_app_icon" || message == "system_action" ||
                    message == "launch_or_focus");
}

std::variant<TextFrameOutcome, text_frame::Command> read_text_frame(std::string_view text) {
  auto parsed = parse_frame(text);
  if (auto* description = std::get_if<std::string>(&parsed)) {
    return TextFrameOutcome{unreadable("Unparseable frame: " + *description)};
  }
  Envelope& frame = std::get<Envelope>(parsed);
  if (!frame.is_object) return TextFrameOutcome{unreadable("Top-level JSON is not an object.")};
  if (frame.type != "command") return TextFrameOutcome{text_frame::Ignore{}};

  std::string message = frame.message ? std::move(*frame.message) : std::string();
  std::string id = frame.id ? std::move(*frame.id) : std::string();
  if (id.empty()) id = next_message_id(kIdKindServer);
  json payload = frame.payload ? std::move(*frame.payload) : json::object();

  if (message == "handshake") return TextFrameOutcome{text_frame::Handshake{std::move(id), std::move(payload)}};
  return text_frame::Command{std::move(message), std::move(id), std::move(payload)};
}

}  // namespace quorvane

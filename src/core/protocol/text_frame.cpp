#include "core/protocol/text_frame.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/protocol/dispatch.hpp"
#include "core/protocol/envelope.hpp"
#include "core/protocol/quick_json.hpp"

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

// The common frame, read by the quick reader without the JSON library's reader; none when
// the quick reader gives up (the library's reader then has the last word).
std::optional<Envelope> read_envelope_quickly(std::string_view text) {
  // Well under the limit, so that whatever is deeper is judged by the library's reader.
  constexpr int kQuickDepth = 64;
  QuickJsonReader<json> reader(text, kQuickDepth, QuickJsonReader<json>::RepeatedKey::LastCounts);
  Envelope envelope;
  envelope.is_object = true;
  reader.skip_space();
  if (!reader.take('{')) return std::nullopt;
  reader.skip_space();
  if (!reader.take('}')) {
    std::string name;
    for (;;) {
      name.clear();
      reader.skip_space();
      if (!reader.string(&name)) return std::nullopt;
      reader.skip_space();
      if (!reader.take(':')) return std::nullopt;
      reader.skip_space();
      std::optional<std::string>* field = name == "type"      ? &envelope.type
                                          : name == "message" ? &envelope.message
                                          : name == "id"      ? &envelope.id
                                                              : nullptr;
      // The top-level object's members sit at depth 1.
      if (field != nullptr) {
        // A value of another type reads as absent; the last of two equal keys counts.
        if (reader.next_is('"')) {
          std::string value;
          if (!reader.string(&value)) return std::nullopt;
          *field = std::move(value);
        } else {
          field->reset();
          if (!reader.value(nullptr, 1)) return std::nullopt;
        }
      } else if (name == "payload") {
        envelope.payload.emplace();
        if (!reader.value(&*envelope.payload, 1)) return std::nullopt;
      } else if (!reader.value(nullptr, 1)) {
        return std::nullopt;
      }
      reader.skip_space();
      if (reader.take('}')) break;
      if (!reader.take(',')) return std::nullopt;
    }
  }
  if (!reader.at_end()) return std::nullopt;
  return envelope;
}

// The envelope read from the text, or the description of why the text is not one JSON
// value.
std::variant<Envelope, std::string> parse_frame(std::string_view text) {
  // The reader skips a leading byte-order mark silently, but a frame must be JSON only.
  if (text.starts_with(kUtf8ByteOrderMark)) return std::string("byte-order mark before the JSON text");
  if (std::optional<Envelope> envelope = read_envelope_quickly(text)) return std::move(*envelope);
  // The library's reader takes a raw NUL between tokens for the end of the text and would
  // run the value before it; JSON has no place for one (the quick reader refuses it too).
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return "NUL byte at offset " + std::to_string(nul);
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

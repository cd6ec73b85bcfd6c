#include "core/text_frame.hpp"

#include <optional>

#include "core/dispatch.hpp"
#include "core/envelope.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A first pass over the text that builds nothing: it finds syntax errors (with the reader's
// own description) and refuses nesting deeper than the limit before any value exists.
// Building, copying and writing values are recursive in the JSON library, so a deep text
// would otherwise overflow the stack.
class FrameChecker : public nlohmann::json_sax<json> {
 public:
  std::optional<std::string> failure;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    failure = ex.what();
    return false;
  }

 private:
  bool enter() {
    if (++depth_ > kMaxFrameNestingDepth) {
      failure = "nesting deeper than " + std::to_string(kMaxFrameNestingDepth) + " levels";
      return false;
    }
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
};

// The parsed value, or the description of why the text is not one JSON value.
std::variant<json, std::string> parse_frame(std::string_view text) {
  // The reader skips a leading byte-order mark silently, but a frame must be JSON only.
  if (text.starts_with(kUtf8ByteOrderMark)) return std::string("byte-order mark before the JSON text");
  try {
    FrameChecker checker;
    if (!json::sax_parse(text.begin(), text.end(), &checker) || checker.failure) {
      return checker.failure.value_or("unreadable JSON text");
    }
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& ex) {
    // out_of_range (a number too large for a double) as well as parse_error.
    return std::string(ex.what());
  }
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
  const json& frame = std::get<json>(parsed);
  if (!frame.is_object()) return TextFrameOutcome{unreadable("Top-level JSON is not an object.")};

  const auto type = frame.find("type");
  if (type == frame.end() || !type->is_string() || type->get_ref<const std::string&>() != "command") {
    return TextFrameOutcome{text_frame::Ignore{}};
  }

  const auto message_it = frame.find("message");
  const std::string message =
      message_it != frame.end() && message_it->is_string() ? message_it->get<std::string>() : std::string();

  const auto id_it = frame.find("id");
  std::string id = id_it != frame.end() && id_it->is_string() ? id_it->get<std::string>() : std::string();
  if (id.empty()) id = next_message_id(kIdKindServer);

  const auto payload_it = frame.find("payload");
  json payload = payload_it != frame.end() ? *payload_it : json::object();

  if (message == "handshake") return TextFrameOutcome{text_frame::Handshake{std::move(id), std::move(payload)}};
  return text_frame::Command{message, std::move(id), std::move(payload)};
}

}  // namespace quorvane

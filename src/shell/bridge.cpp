/*
 * Turns page calls into command runs and wraps answers and events into the bridge's JSON texts.
 * handle_page_message answers NUL bytes, unparsable text, non-objects and a missing or non-string
 * "cmd" with an error, and otherwise hands the command and its args to handle_page_call, whose
 * callback builds the answer. Success values and event payloads are spliced in as text; only ids,
 * event names and error answers go through compact.
 */
#include "shell/bridge.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

template <class J>
std::string compact(const J& j) {
  // Indent -1 gives single-line output, and the replace handler puts U+FFFD for invalid UTF-8
  // instead of throwing.
  return j.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace

std::string answer_message(const nlohmann::json& id, const Result<std::string>& result) {
  // The value is already compact JSON in its own key order: spliced in, not re-parsed.
  if (result) return "{\"id\":" + compact(id) + ",\"ok\":true,\"value\":" + *result + "}";
  // ordered_json keeps id, ok, error in that order, like the success form.
  nlohmann::ordered_json j;
  j["id"] = id;
  j["ok"] = false;
  j["error"] = result.error();
  return compact(j);
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  return "{\"event\":" + compact(nlohmann::json(event)) + ",\"payload\":" + std::string(payload_json) + "}";
}

void handle_page_message(const PageContext& ctx, std::string_view message, std::function<void(std::string)> send) {
  // The library's reader would stop at a raw NUL and take the call before it.
  if (const auto nul = message.find('\0'); nul != std::string_view::npos)
    return send(answer_message(nullptr, Error{"Invalid page call: NUL byte at offset " + std::to_string(nul) + "."}));
  nlohmann::json call;
  try {
    call = nlohmann::json::parse(message);
  } catch (const nlohmann::json::exception& e) {
    // No call was read, so there is no id to echo and it goes out as null.
    return send(answer_message(nullptr, Error{std::string("Invalid page call: ") + e.what()}));
  }
  if (!call.is_object()) return send(answer_message(nullptr, Error{"Invalid page call: not a JSON object."}));
  // An id of any JSON type is echoed unchanged; {"cmd":"x"} is answered with "id":null.
  nlohmann::json id = call.contains("id") ? call["id"] : nlohmann::json();
  auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string())
    return send(answer_message(id, Error{"Invalid page call: \"cmd\" must be a string."}));
  // Missing args become an empty object; present args pass as they are, whatever their type.
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
  handle_page_call(ctx, cmd->get<std::string>(), args,
                   [id = std::move(id), send = std::move(send)](Result<std::string> result) {
                     send(answer_message(id, result));
                   });
}

}  // namespace quorvane

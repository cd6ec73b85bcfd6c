/*
 * Turns one JSON call from the page into one JSON answer string, and wraps events as event
 * messages. handle_page_message parses and checks the call, passes its cmd and args to
 * run_page_command, and answer builds the reply that echoes the call's id.
 */
#include "shell/windows/page_messages.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::windows {

namespace {

template <class J>
std::string compact(const J& j) {
  // No indentation, and invalid UTF-8 is replaced rather than thrown on, so dumping a string never
  // fails.
  return j.dump(-1, ' ', false, J::error_handler_t::replace);
}

std::string answer(const nlohmann::json& id, const Result<std::string>& result) {
  // A successful value is spliced in as it stands, not parsed or escaped: it is taken to be JSON
  // text already.
  if (result) return "{\"id\":" + compact(id) + ",\"ok\":true,\"value\":" + *result + "}";
  nlohmann::ordered_json j;
  j["id"] = id;
  j["ok"] = false;
  j["error"] = result.error();
  return compact(j);
}

}  // namespace

std::string event_message(std::string_view event, std::string_view payload_json) {
  return "{\"event\":" + compact(nlohmann::json(event)) + ",\"payload\":" + std::string(payload_json) + "}";
}

std::string handle_page_message(PageContext& ctx, std::string_view message) {
  nlohmann::json call;
  try {
    call = nlohmann::json::parse(message);
  } catch (const nlohmann::json::exception& e) {
    return answer(nullptr, Error{std::string("Invalid page call: ") + e.what()});
  }
  if (!call.is_object()) return answer(nullptr, Error{"Invalid page call: not a JSON object."});
  // A missing id becomes null, so every answer still carries an id field.
  const nlohmann::json id = call.contains("id") ? call["id"] : nlohmann::json();
  if (!call.contains("cmd") || !call["cmd"].is_string())
    return answer(id, Error{"Invalid page call: \"cmd\" must be a string."});
  // Missing args default to an empty object; args of any other type are passed through unchanged.
  const nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
  return answer(id, run_page_command(ctx, call["cmd"].get<std::string>(), args));
}

}  // namespace quorvane::windows

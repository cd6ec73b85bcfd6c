#pragma once
// The page bridge's messages, the same for every window and for the console host:
//   page → native   {"id": <any>, "cmd": "<command>", "args": {...}}
//   native → page   {"id": <same>, "ok": true, "value": <answer>} | {"id": <same>, "ok": false, "error": "<text>"}
//                   {"event": "<name>", "payload": <payload or null>}
// Each window only carries these texts (WebKit script messages, WebView2 web messages, lines).

#include "base/result.hpp"
#include "shell/page_commands.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

// The answer message to the call with `id`. `result` holds compact JSON on success.
std::string answer_message(const nlohmann::json& id, const Result<std::string>& result);

// The event message; `payload_json` is compact JSON, spliced in as it is.
std::string event_message(std::string_view event, std::string_view payload_json);

// Handles one message from the page: parses the call, runs the command and hands the answer
// message to `send`, exactly once (later, from the main thread, for start_agent). A message
// that is not a call is answered with an error (id null when it has none). Main thread.
void handle_page_message(const PageContext& ctx, std::string_view message, std::function<void(std::string)> send);

}  // namespace quorvane

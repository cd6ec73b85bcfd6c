#pragma once
// The page bridge's messages for the WebView2 window:
//   page -> native  {"id": <any>, "cmd": "<command>", "args": {...}}
//   native -> page  {"id": <same>, "ok": true, "value": <answer>} | {"id", "ok": false, "error"}
//                   {"event": "<name>", "payload": <payload or null>}

#include "shell/page_commands.hpp"

#include <string>
#include <string_view>

namespace quorvane::windows {

std::string event_message(std::string_view event, std::string_view payload_json);

// Runs one call from the page and answers it: the answer message. Main thread.
std::string handle_page_message(PageContext& ctx, std::string_view message);

}  // namespace quorvane::windows

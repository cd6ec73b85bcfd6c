#pragma once
// What the log facade does to every message before a sink sees it.

#include <string>
#include <string_view>

namespace quorvane::log {

// The text with C0 controls, DEL, C1 controls and the Unicode line and paragraph separators
// written as \\n, \\r, \\t, \\xHH (one byte) or \\u{HHHH} (a code point), so that text from
// outside (a phone's device name) can neither end a log line early nor forge another one,
// nor reach a terminal as an escape sequence. Every other byte stays as it is (invalid
// UTF-8 included, and backslashes: Windows paths stay readable).
std::string escape_controls(std::string_view text);

}  // namespace quorvane::log

#pragma once
// A text as a JSON string, written exactly as nlohmann's writer writes it with its
// replacing error handler and without ensure_ascii: quotation marks around it, only what
// JSON requires escaped, invalid UTF-8 replaced by U+FFFD. Every frame to a phone writes
// its strings this way, and the catalog writes its entries' page items with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::text {

void append_json_string(std::string& out, std::string_view text);

// The text back from a JSON string that append_json_string wrote, read in `written` from
// just after its opening quotation mark; `at` ends just after the closing one. Only for
// what append_json_string writes (its escapes; a replaced byte stays U+FFFD).
std::string read_written_json_string(std::string_view written, std::size_t& at);
// The same into `out` (replacing what it held, its room kept): one string for a walk over
// many of them.
void read_written_json_string(std::string_view written, std::size_t& at, std::string& out);

}  // namespace quorvane::text

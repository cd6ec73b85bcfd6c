#pragma once
// How launch_app reads its target, shared by every backend: the three forms of an
// application id, the checks on a path or URL, and the executable-name rule.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane {

// The most Unicode scalar values that a path target may have after trimming.
inline constexpr std::size_t kMaxTargetChars = 260;

inline constexpr std::string_view kAumidPrefix = "aumid:";
inline constexpr std::string_view kUrlPrefix = "url:";

// Any code point below U+0020 or in U+007F-U+009F.
bool contains_control_characters(std::string_view utf8);

// The trimmed path target, or "Empty target.", "Target is too long.",
// "Target contains control characters." (checked in that order).
Result<std::string> validate_target(std::string_view target);

// The trimmed URL of a "url:" target (the prefix already removed), or "Empty shortcut URL."
// or "URL contains control characters.".
Result<std::string> validate_url_target(std::string_view url);

// Whether a path names a batch file (.bat or .cmd, ASCII case aside, trailing dots and
// blanks ignored as the file system ignores them): the command processor runs those.
bool is_batch_file(std::string_view path);

// What a started program's command line must not carry, since it could smuggle arguments or
// a second command into the start: a quotation mark anywhere (it would end the quoting), and
// for a batch file any of & | ^ % < > (the command processor reads them even inside quotes).
// The error is the cause for "Could not launch "{}": {}".
Result<void> check_program_for_command_line(std::string_view program);

// The command line of a program started without arguments: the program in quotation marks,
// so that a blank inside the path never separates an argument.
std::string program_command_line(std::string_view program);

// The file name after the last "\" or "/" without a final ".exe" in any ASCII letter case;
// letter case otherwise kept.
std::string exe_stem(std::string_view path);

}  // namespace quorvane

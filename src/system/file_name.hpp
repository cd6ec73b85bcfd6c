#pragma once
// Path texts and file-name parts as the backends read them. A path's native form is
// UTF-16 on Windows and bytes elsewhere; texts here are UTF-8, and a path that is not
// valid Unicode (an unpaired surrogate, bytes that are not UTF-8) has no text. Names are
// split after the last "\" or "/" on every platform alike. Pure functions.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The UTF-8 text of a path, or none when it is not valid Unicode.
std::optional<std::string> path_text(const std::filesystem::path& path);

// A path from UTF-8 text. On Windows the text becomes UTF-16 first (invalid sequences as
// U+FFFD): a narrow string would be read in the ANSI code page and name another file.
std::filesystem::path path_from_utf8(std::string_view utf8);

struct FileNameParts {
  // The text after the last "." of the file name, ASCII letters lower-cased; empty when
  // there is none (no dot, or the only dot is the first character) or it is not valid text.
  std::string extension;
  // The file name without that extension (the whole name when there is none); none when
  // not valid text. May be empty or blank.
  std::optional<std::string> stem;
};

FileNameParts split_file_name(const std::filesystem::path& path);

}  // namespace quorvane

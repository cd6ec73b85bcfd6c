/*
 * Checks and reshapes launch targets before anything reaches the shell. Both validators trim
 * Unicode white space first, then reject empty or control-bearing text, and path targets also by
 * length. is_batch_file and check_program_for_command_line decide what a quoted command line may
 * carry, and exe_stem gives the name compared against running processes.
 */
#include "system/launch_rules.hpp"

#include "text/ascii_case.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {
namespace {

bool is_continuation_byte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Counts every byte that is not a 10xxxxxx continuation byte, so "é" (C3 A9) counts as one;
// malformed bytes are counted by the same rule.
std::size_t count_scalar_values(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if (!is_continuation_byte(static_cast<unsigned char>(c))) ++n;
  return n;
}

}  // namespace

bool contains_control_characters(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080-U+009F are the two-byte sequences C2 80 … C2 9F.
    if (b == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Result<std::string> validate_target(std::string_view target) {
  const std::string_view trimmed = text::trim_unicode_white_space(target);
  if (trimmed.empty()) return Error{"Empty target."};
  if (count_scalar_values(trimmed) > kMaxTargetChars) return Error{"Target is too long."};
  if (contains_control_characters(trimmed)) return Error{"Target contains control characters."};
  return std::string(trimmed);
}

Result<std::string> validate_url_target(std::string_view url) {
  const std::string_view trimmed = text::trim_unicode_white_space(url);
  if (trimmed.empty()) return Error{"Empty shortcut URL."};
  if (contains_control_characters(trimmed)) return Error{"URL contains control characters."};
  return std::string(trimmed);
}

bool is_batch_file(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  // A shorter name cannot hold ".bat" or ".cmd".
  if (name.size() < 4) return false;
  const std::string tail = text::ascii_lower(name.substr(name.size() - 4));
  return tail == ".bat" || tail == ".cmd";
}

Result<void> check_program_for_command_line(std::string_view program) {
  // Checked for every program, batch file or not.
  if (program.find('"') != std::string_view::npos) return Error{"a program path can't contain a quotation mark."};
  if (is_batch_file(program) && program.find_first_of("&|^%<>") != std::string_view::npos)
    return Error{"a batch file's path can't contain any of & | ^ % < >."};
  return {};
}

std::string program_command_line(std::string_view program) { return "\"" + std::string(program) + "\""; }

std::string exe_stem(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Compares the last four bytes with ".exe", folding only A-Z: "Tool.ExE" gives "Tool", while
  // "a.exe.bak" stays whole.
  if (name.size() >= 4) {
    const std::string_view tail = name.substr(name.size() - 4);
    bool is_exe = tail[0] == '.';
    for (std::size_t i = 1; i < 4 && is_exe; ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      is_exe = c == ".exe"[i];
    }
    if (is_exe) name.remove_suffix(4);
  }
  return std::string(name);
}

}  // namespace quorvane

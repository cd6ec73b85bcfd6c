// Temporary ASCII-only stand-in until the generated Unicode tables land.
#include "text/unicode_case.hpp"

namespace quorvane::text {

std::string unicode_lower(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_unicode_white_space(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

std::string_view trim_unicode_white_space(std::string_view s) {
  while (!s.empty() && is_unicode_white_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_unicode_white_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace quorvane::text

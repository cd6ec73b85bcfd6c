/*
 * Both functions use one fold that changes only A to Z.
 */
#include "text/ascii_case.hpp"

#include <algorithm>

namespace quorvane::text {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), fold);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // The size test comes first, so std::equal never reads past the end of b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace quorvane::text

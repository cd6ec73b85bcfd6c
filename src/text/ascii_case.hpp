#pragma once
// ASCII-only letter case: A to Z fold to a to z; every other byte, including each
// byte of a non-ASCII character, stays as it is.

#include <string>
#include <string_view>

namespace quorvane::text {

std::string ascii_lower(std::string_view text);

// Same byte length and equal once A-Z are folded to a-z.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace quorvane::text

#pragma once
// Unicode letter case and white space, from tables generated out of the Unicode
// Character Database at build time.

#include <string>
#include <string_view>

namespace quorvane::text {

// Full default lower-case mapping (SpecialCasing included, final sigma by context).
// Invalid UTF-8 is replaced by U+FFFD first.
std::string unicode_lower(std::string_view utf8);

// Whether the code point has the White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes White_Space code points at both ends.
std::string_view trim_unicode_white_space(std::string_view utf8);

}  // namespace quorvane::text

#pragma once
// UTF-8 and UTF-16 checks and conversions. Strict forms fail on any ill-formed input;
// lossy forms replace each maximal ill-formed subpart (UTF-8) or unpaired surrogate
// (UTF-16) by U+FFFD, as ICU and the WHATWG encoding standard do. All functions are
// pure and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane::text {

bool is_valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// Error: "Text is not valid UTF-8."
Result<std::u16string> utf8_to_utf16_strict(std::string_view bytes);
std::u16string utf8_to_utf16_lossy(std::string_view bytes);

// Error: "Text is not valid UTF-16." (an unpaired surrogate)
Result<std::string> utf16_to_utf8_strict(std::u16string_view units);
std::string utf16_to_utf8_lossy(std::u16string_view units);

// One step of decoding, for the other text helpers.
struct DecodedCodePoint {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes consumed, at least 1
  bool valid;
};

// Decodes the sequence that starts `bytes` (which must not be empty). An ill-formed
// sequence consumes its maximal subpart: the longest prefix that could still have
// begun a well-formed sequence, or the single byte that could not.
DecodedCodePoint decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quorvane::text

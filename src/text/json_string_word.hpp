#pragma once
// Scanning JSON string text eight bytes at a time (the frame writer and the store reader).

#include <cstdint>

namespace quorvane::text {

inline constexpr std::uint64_t kByteHighBits = 0x8080808080808080ull;

// A word of eight text bytes whose result has a bit of kByteHighBits set when one of them
// is a quotation mark, a reverse solidus or a control character: the usual test for a zero
// byte, on the word xor-ed with each mark and on the word itself for the controls.
constexpr std::uint64_t json_string_stops(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t solidus = word ^ (kOnes * '\\');
  return ((quote - kOnes) & ~quote) | ((solidus - kOnes) & ~solidus) | ((word - kOnes * 0x20) & ~word);
}

}  // namespace quorvane::text

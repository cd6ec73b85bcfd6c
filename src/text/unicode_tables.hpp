#pragma once
// Internal to quorvane_text: the tables that cmake/gen_unicode_tables.py writes from
// the Unicode Character Database at build time. Every table is sorted by code point.

#include <cstdint>
#include <span>

namespace quorvane::text::detail {

// Code points first, first + stride, ..., last map to themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

// A lower-case mapping to more than one code point (unconditional SpecialCasing).
struct LowerSpecial {
  char32_t code_point;
  std::uint8_t length;
  char32_t lower[3];
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

extern const std::span<const LowerRun> kLowerRuns;
extern const std::span<const LowerSpecial> kLowerSpecials;
extern const std::span<const CodePointRange> kCased;
extern const std::span<const CodePointRange> kCaseIgnorable;
extern const std::span<const CodePointRange> kWhiteSpace;

}  // namespace quorvane::text::detail

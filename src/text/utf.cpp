/*
 * Decodes, validates and converts between UTF-8 and UTF-16 one code point at a time. decode_utf8
 * is the single UTF-8 step that is_valid_utf8, utf8_lossy and utf8_to_utf16_lossy loop over, each
 * removing step.length bytes, so ill-formed input advances by its maximal subpart. walk_utf16
 * plays the same role for UTF-16: its error callback lets the strict form stop at the first
 * unpaired surrogate and the lossy form put U+FFFD in its place. The strict UTF-8 conversion
 * validates the whole input first and then reuses the lossy path, which then has nothing to
 * replace.
 */
#include "text/utf.hpp"

#include <cstdint>
#include <cstring>

namespace quorvane::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code points above U+FFFF become a surrogate pair. For example, U+1F600 minus 0x10000 is 0xF600;
// its top ten bits, 0x3D, give 0xD83D, and its low ten bits, 0x200, give 0xDE00.
void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// Calls on_code_point for each code point, and on_error (which decides whether to
// go on) for each unpaired surrogate, with U+FFFD in its place.
template <class OnCodePoint, class OnError>
void walk_utf16(std::u16string_view units, OnCodePoint on_code_point, OnError on_error) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // Only a high surrogate directly followed by a low one forms a pair, and the size check keeps
    // a high surrogate at the end from reading past the view. For example, D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      on_code_point(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      // When on_error returns false, the walk stops before the replacement is emitted.
      if (!on_error()) return;
      on_code_point(kReplacement);
    } else {
      on_code_point(u);
    }
  }
}

}  // namespace

DecodedCodePoint decode_utf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // bytes[0] is read without a size check, so callers must pass a non-empty view.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;  // the range allowed for the second byte
  // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, so they are left out. Like
  // 0x80..0xBF and 0xF5..0xFF, they reach the final else and consume one byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut short consumes the i bytes that were well-formed so far, so a lone 0xC3 at
    // the end returns length 1.
    if (i >= bytes.size()) return {kReplacement, i, false};
    const unsigned char b = byte(i);
    const bool fits = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    // Only the second byte has the narrowed range. E0 80 80 therefore fails at i == 1 and consumes
    // just the lead; each 0x80 after it is then refused as a lead on its own, which gives three
    // replacements.
    if (!fits) return {kReplacement, i, false};
    // Each continuation byte adds six bits; for example, C3 B6 gives (0x03 << 6) | 0x36 = 0xF6.
    c = (c << 6) | (b & 0x3F);
  }
  return {c, length, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    // Runs of ASCII (most text) eight bytes at a time.
    while (bytes.size() >= 8) {
      std::uint64_t word;
      // memcpy reads the eight bytes with no alignment requirement on the view's data.
      std::memcpy(&word, bytes.data(), 8);
      // A set high bit in any of the eight bytes marks a non-ASCII byte, and the loop then decodes
      // one sequence from that point.
      if ((word & 0x8080808080808080ULL) != 0) break;
      bytes.remove_prefix(8);
    }
    if (bytes.empty()) break;
    const auto step = decode_utf8(bytes);
    if (!step.valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is copied as it is, which skips rebuilding it sequence by sequence.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    const auto step = decode_utf8(bytes);
    if (step.valid)
      out.append(bytes.substr(0, step.length));
    else
      append_utf8(out, kReplacement);
    bytes.remove_prefix(step.length);
  }
  return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view bytes) {
  std::u16string out;
  // Each UTF-16 unit comes from at least one input byte: a four-byte sequence gives two units, and
  // an ill-formed subpart gives one. The byte count is therefore enough room.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto step = decode_utf8(bytes);
    append_utf16(out, step.code_point);
    bytes.remove_prefix(step.length);
  }
  return out;
}

Result<std::u16string> utf8_to_utf16_strict(std::string_view bytes) {
  // Once the input is known to be valid, the lossy conversion replaces nothing and gives the
  // strict result.
  if (!is_valid_utf8(bytes)) return Error{"Text is not valid UTF-8."};
  return utf8_to_utf16_lossy(bytes);
}

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  // on_error always returns true, so every unpaired surrogate becomes U+FFFD.
  walk_utf16(units, [&](char32_t c) { append_utf8(out, c); }, [] { return true; });
  return out;
}

Result<std::string> utf16_to_utf8_strict(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  bool ok = true;
  // The assignment yields false, which both records the failure and stops the walk at the first
  // unpaired surrogate, so the partial output is never returned.
  walk_utf16(units, [&](char32_t c) { append_utf8(out, c); }, [&] { return ok = false; });
  if (!ok) return Error{"Text is not valid UTF-16."};
  return out;
}

}  // namespace quorvane::text

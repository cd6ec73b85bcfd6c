#include "text/unicode_case.hpp"

#include <algorithm>
#include <vector>

#include "text/unicode_tables.hpp"
#include "text/utf.hpp"

namespace quorvane::text {
namespace {

using detail::CodePointRange;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

bool in_ranges(std::span<const CodePointRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

bool is_cased(char32_t c) { return in_ranges(detail::kCased, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(detail::kCaseIgnorable, c); }

char32_t simple_lower(char32_t c) {
  const auto runs = detail::kLowerRuns;
  auto it = std::upper_bound(runs.begin(), runs.end(), c,
                             [](char32_t v, const detail::LowerRun& r) { return v < r.first; });
  if (it == runs.begin()) return c;
  const auto& run = *std::prev(it);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

const detail::LowerSpecial* special_lower(char32_t c) {
  const auto specials = detail::kLowerSpecials;
  auto it = std::lower_bound(specials.begin(), specials.end(), c,
                             [](const detail::LowerSpecial& s, char32_t v) { return s.code_point < v; });
  return it != specials.end() && it->code_point == c ? &*it : nullptr;
}

// Whether a cased letter comes first once case-ignorable code points are skipped.
// A code point that is both cased and case-ignorable (such as U+02B0) is skipped, as
// ICU does, so that every mainstream lower-casing agrees on the sigma.
template <class It>
bool cased_after_ignorables(It first, It last) {
  auto it = std::find_if_not(first, last, is_case_ignorable);
  return it != last && is_cased(*it);
}

// Final_Sigma: preceded by a cased letter and not followed by one, case-ignorable
// code points in between skipped in both directions.
bool is_final_sigma(const std::vector<char32_t>& text, std::size_t i) {
  return cased_after_ignorables(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - i), text.rend()) &&
         !cased_after_ignorables(text.begin() + static_cast<std::ptrdiff_t>(i + 1), text.end());
}

std::string ascii_only_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ascii_only_lower(utf8);

  // Only the capital sigma's mapping depends on its neighbours; without one (its UTF-8
  // bytes are CE A3), every code point is mapped alone, as it is read.
  if (utf8.find("\xCE\xA3") == std::string_view::npos) {
    std::string out;
    out.reserve(utf8.size() + 8);
    for (std::string_view rest = utf8; !rest.empty();) {
      const auto byte = static_cast<unsigned char>(rest.front());
      if (byte < 0x80) {
        out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
        rest.remove_prefix(1);
        continue;
      }
      const auto step = decode_utf8(rest);
      rest.remove_prefix(step.length);
      if (const auto* special = special_lower(step.code_point)) {
        for (std::size_t k = 0; k < special->length; ++k) append_utf8(out, special->lower[k]);
      } else {
        append_utf8(out, simple_lower(step.code_point));
      }
    }
    return out;
  }

  std::vector<char32_t> text;
  text.reserve(utf8.size());
  for (std::string_view rest = utf8; !rest.empty();) {
    const auto step = decode_utf8(rest);
    text.push_back(step.code_point);
    rest.remove_prefix(step.length);
  }

  std::string out;
  out.reserve(utf8.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == kCapitalSigma) {
      append_utf8(out, is_final_sigma(text, i) ? kFinalSigma : kSmallSigma);
    } else if (const auto* special = special_lower(c)) {
      for (std::size_t k = 0; k < special->length; ++k) append_utf8(out, special->lower[k]);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

bool is_unicode_white_space(char32_t c) { return in_ranges(detail::kWhiteSpace, c); }

std::string_view trim_unicode_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto step = decode_utf8(s);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    s.remove_prefix(step.length);
  }
  while (!s.empty()) {
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto step = decode_utf8(s.substr(start));
    if (!step.valid || start + step.length != s.size() || !is_unicode_white_space(step.code_point)) break;
    s.remove_suffix(step.length);
  }
  return s;
}

}  // namespace quorvane::text

#pragma once
// UTF-8 to and from the UTF-16 of the Win32 calls (wchar_t is 16 bits on Windows).

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf.hpp"

namespace quorvane::windows {

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = text::utf8_to_utf16_lossy(utf8);
  return std::wstring(units.begin(), units.end());
}

// Unpaired surrogates become U+FFFD.
inline std::string from_wide(const wchar_t* units, std::size_t count) {
  return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(units), count));
}

inline std::string from_wide(std::wstring_view units) { return from_wide(units.data(), units.size()); }

}  // namespace quorvane::windows

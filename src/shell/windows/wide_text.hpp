#pragma once
// UTF-8 <-> the wide strings of the Win32 API (UTF-16 in wchar_t), lossy both ways.

#include "text/utf.hpp"

#include <string>
#include <string_view>

namespace quorvane::windows {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string units = text::utf8_to_utf16_lossy(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view units) {
  return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

}  // namespace quorvane::windows

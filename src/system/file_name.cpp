/*
 * Converts paths to and from UTF-8 text and splits a file name into stem and extension. The branch
 * is chosen at compile time by the platform's path character: narrow text is only validated, wide
 * text is converted from UTF-16 strictly and to UTF-16 with utf8_to_utf16_lossy.
 */
#include "system/file_name.hpp"

#include <type_traits>

#include "text/ascii_case.hpp"
#include "text/utf.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;
using NativeChar = fs::path::value_type;

// A template so that only the branch of this platform's character type is compiled.
template <class Char>
std::optional<std::string> native_text(const std::basic_string<Char>& native) {
  if constexpr (std::is_same_v<Char, char>) {
    // Invalid UTF-8 gives no text rather than a string with replaced bytes.
    if (!text::is_valid_utf8(native)) return std::nullopt;
    return native;
  } else {
    // Windows: wchar_t holds UTF-16 units.
    auto utf8 = text::utf16_to_utf8_strict(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    if (!utf8) return std::nullopt;
    return std::move(*utf8);
  }
}

template <class Char>
std::basic_string<Char> native_from_utf8(std::string_view utf8) {
  if constexpr (std::is_same_v<Char, char>) {
    return std::string(utf8);
  } else {
    const std::u16string units = text::utf8_to_utf16_lossy(utf8);
    // Each char16_t unit is copied into one wide character.
    return std::basic_string<Char>(units.begin(), units.end());
  }
}

}  // namespace

std::optional<std::string> path_text(const fs::path& path) { return native_text(path.native()); }

fs::path path_from_utf8(std::string_view utf8) { return fs::path(native_from_utf8<NativeChar>(utf8)); }

FileNameParts split_file_name(const fs::path& path) {
  const NativeString& native = path.native();
  // Both separators count on every platform: "a/b\\c.txt" gives the name "c.txt".
  const auto slash = native.find_last_of(NativeString{static_cast<NativeChar>('\\'), static_cast<NativeChar>('/')});
  const NativeString name = slash == NativeString::npos ? native : native.substr(slash + 1);
  // The last dot splits: "archive.tar.gz" gives the stem "archive.tar" and the extension "gz"; for
  // "a." the extension is the empty string.
  const auto dot = name.rfind(static_cast<NativeChar>('.'));
  // A name whose only dot is its first character (".url") has no extension.
  const bool has_extension = dot != NativeString::npos && dot > 0;
  FileNameParts parts;
  if (has_extension) {
    // An extension that fails conversion is left unset while the stem is still filled in.
    if (auto ext = native_text(name.substr(dot + 1))) parts.extension = text::ascii_lower(*ext);
  }
  parts.stem = native_text(has_extension ? name.substr(0, dot) : name);
  return parts;
}

}  // namespace quorvane

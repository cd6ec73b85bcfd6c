/*
 * Asks Windows for the running module's path, doubling the buffer until it fits, converts it to
 * UTF-8 and derives the containing folder from it.
 */
#include "shell/windows/executable_path.hpp"

#include "text/utf.hpp"

#include <windows.h>

namespace quorvane::windows {

std::optional<std::string> executable_path() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A length equal to the buffer size means the path was truncated, so only a shorter result is
    // accepted.
    if (length < path.size()) {
      path.resize(length);
      return text::utf16_to_utf8_lossy(path);
    }
    // Truncated: the long-path limit is 32767 characters.
    if (path.size() > 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> executable_folder() {
  auto path = executable_path();
  if (!path) return std::nullopt;
  const auto slash = path->find_last_of("\\/");
  if (slash == std::string::npos) return std::nullopt;
  return path->substr(0, slash);
}

}  // namespace quorvane::windows

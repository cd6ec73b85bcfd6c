#pragma once
// What a picked or dropped file stands for: a program (.exe) itself, a shortcut (.lnk) the
// program it points at, a web shortcut (.url) its address. Shared by every backend; the
// backend supplies how files and shortcuts are read. Stateless.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "system/resolved_app.hpp"

namespace quorvane {

// How the backend reads the files behind a path.
struct AppFileSources {
  // The whole file, or the system's text for the failure ("<message> (os error <n>)").
  std::function<Result<std::string>(const std::filesystem::path&)> read_file;
  // A shortcut's target path, or none. Empty where the platform has no shortcut reader.
  std::function<std::optional<std::string>(const std::filesystem::path&)> shortcut_target;
};

// The two keys of a web shortcut that the agent uses; the first non-empty value of each.
struct UrlShortcut {
  std::optional<std::string> url;
  std::optional<std::string> icon_file;
};

// Reads the "URL=" and "IconFile=" lines (key letters in any ASCII case, any section) of a
// web shortcut's bytes, decoded as UTF-8 with invalid sequences replaced by U+FFFD.
UrlShortcut parse_url_shortcut(std::string_view bytes);

inline constexpr std::string_view kDefaultWebShortcutName = "Web shortcut";

// The application that the file at `path` stands for, or a finished sentence for the user.
Result<ResolvedApp> resolve_app_file_with(const std::filesystem::path& path, const AppFileSources& sources);

}  // namespace quorvane

/*
 * Turns a picked or dropped file into a ResolvedApp by the extension that split_file_name gives
 * it. A .lnk goes through the backend's shortcut reader and must point at an .exe, an .exe stands
 * for itself, and a .url is read through read_file and parsed line by line for its address and
 * icon file. The name is the file's stem when that is not blank, otherwise a fallback from the
 * target or a fixed default. Every failure comes back as a sentence for the user, and nothing is
 * kept between calls.
 */
#include "system/app_file.hpp"

#include "system/file_name.hpp"
#include "system/launch_rules.hpp"
#include "text/ascii_case.hpp"
#include "text/unicode_case.hpp"
#include "text/utf.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The stem proposed as the name: only when it is not blank once trimmed.
std::optional<std::string> proposed_name(const FileNameParts& parts) {
  // Blank means empty after trimming Unicode white space, but the stem is returned untrimmed, so "
  // Notes " is proposed as it stands.
  if (!parts.stem || text::trim_unicode_white_space(*parts.stem).empty()) return std::nullopt;
  return parts.stem;
}

bool starts_with_ascii_ci(std::string_view line, std::string_view key) {
  return line.size() >= key.size() && text::ascii_iequals(line.substr(0, key.size()), key);
}

Result<ResolvedApp> resolve_shortcut(const fs::path& path, const FileNameParts& parts, const AppFileSources& sources) {
  // An empty shortcut_target function is how a backend without a shortcut reader shows it, so it
  // is tested before any call.
  if (!sources.shortcut_target) return Error{"Shortcut files (.lnk) can only be read on Windows."};
  const auto target = sources.shortcut_target(path);
  if (!target) return Error{"This shortcut has no resolvable target."};
  const std::string lowered = text::unicode_lower(*target);
  // Only the test uses the lower-cased copy; the target is kept as written, so "C:\App.EXE" passes
  // and stays "C:\App.EXE".
  if (lowered.size() < 4 || !lowered.ends_with(".exe")) {
    return Error{"This shortcut does not point to an application (.exe)."};
  }
  return ResolvedApp{*target, proposed_name(parts).value_or(exe_stem(*target)), std::nullopt};
}

Result<ResolvedApp> resolve_web_shortcut(const fs::path& path, const FileNameParts& parts,
                                         const AppFileSources& sources) {
  const auto bytes = sources.read_file(path);
  if (!bytes) return Error{"Could not read shortcut: " + bytes.error()};
  UrlShortcut shortcut = parse_url_shortcut(*bytes);
  if (!shortcut.url) return Error{"This .url shortcut has no URL target."};
  // The id is the address with "url:" in front; the icon file is moved along when there is one.
  return ResolvedApp{"url:" + *shortcut.url, proposed_name(parts).value_or(std::string(kDefaultWebShortcutName)),
                     std::move(shortcut.icon_file)};
}

}  // namespace

UrlShortcut parse_url_shortcut(std::string_view bytes) {
  const std::string decoded = text::utf8_lossy(bytes);
  UrlShortcut shortcut;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a further line feed the rest is the last line and the loop ends after it; a trailing
    // line feed leaves nothing more to read.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // A carriage return before the line feed is White_Space and goes with the trim.
    line = text::trim_unicode_white_space(line);
    if (starts_with_ascii_ci(line, "URL=")) {
      const auto value = text::trim_unicode_white_space(line.substr(4));
      // An empty value is skipped, so a later non-empty "URL=" line can still set it, but once
      // set, later lines are ignored.
      if (!shortcut.url && !value.empty()) shortcut.url = std::string(value);
    } else if (starts_with_ascii_ci(line, "IconFile=")) {
      const auto value = text::trim_unicode_white_space(line.substr(9));
      if (!shortcut.icon_file && !value.empty()) shortcut.icon_file = std::string(value);
    }
  }
  return shortcut;
}

Result<ResolvedApp> resolve_app_file_with(const fs::path& path, const AppFileSources& sources) {
  // The system would take the path as ending at the NUL and open another file than named.
  if (path.native().find(fs::path::value_type{}) != fs::path::string_type::npos)
    return Error{"That path holds a NUL character."};
  const FileNameParts parts = split_file_name(path);
  if (parts.extension == "lnk") return resolve_shortcut(path, parts, sources);
  if (parts.extension == "exe") {
    auto whole = path_text(path);
    if (!whole) return Error{"That path is not valid text."};
    // With a blank stem the name comes from exe_stem of the whole path text.
    std::string name = proposed_name(parts).value_or(exe_stem(*whole));
    return ResolvedApp{std::move(*whole), std::move(name), std::nullopt};
  }
  if (parts.extension == "url") return resolve_web_shortcut(path, parts, sources);
  return Error{"Pick an application (.exe) or a shortcut (.lnk / .url)."};
}

}  // namespace quorvane

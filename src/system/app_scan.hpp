#pragma once
// The installed-application scan's rules and its assembly, shared by every backend: which
// shortcuts and Applications-folder items make catalog entries, where the scan looks, and
// how its two stages join. The backend supplies the sources (environment, folder walk,
// shortcut reader, Applications folder); the assembly never fails.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "system/system_ops.hpp"

namespace quorvane {

// Lower-case words that mark clutter: uninstallers, read-me files, licences, documentation.
inline constexpr std::array<std::string_view, 9> kNoiseWords = {
    "uninstall", "kaldır", "kaldir", "read me", "readme", "release notes", "license", "licence", "documentation"};

// The name, lower-cased (Unicode), contains one of the noise words.
bool is_noise_name(std::string_view name);

// A noise name, or a target that is not a program (after Unicode lower-casing it does not
// end in ".exe"), or an uninstaller program ("unins…" as its file name).
bool is_noise_shortcut(std::string_view name, std::string_view target);

// The environment variable and the folder below it of each scan root, in scan order.
struct ScanRoot {
  std::string_view variable;
  std::string_view folder;
};
inline constexpr std::array<ScanRoot, 4> kScanRoots = {{
    {"APPDATA", "Microsoft\\Windows\\Start Menu\\Programs"},
    {"ProgramData", "Microsoft\\Windows\\Start Menu\\Programs"},
    {"USERPROFILE", "Desktop"},
    {"PUBLIC", "Desktop"},
}};

// `base` and `folder` joined as a Windows path: a backslash between them unless `base`
// already ends in "\" or "/".
std::string join_windows_path(std::string_view base, std::string_view folder);

// One item of the shell's Applications folder; a name that could not be read is none.
struct AppsFolderItem {
  std::optional<std::string> display_name;
  std::optional<std::string> parsing_name;  // relative to the folder: an AUMID or a path
};

struct ScanSources {
  // A variable's value; none when it is not set (or empty) or not valid Unicode.
  std::function<std::optional<std::string>(std::string_view name)> environment;
  // Appends every shortcut file below the folder, in walk order.
  std::function<void(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out)> collect_lnk_files;
  // Runs one stage of the scan with COM prepared for the shell on this thread.
  std::function<void(const std::function<void()>& stage)> in_apartment;
  // The stored target of a shortcut file, or none (called inside a stage).
  std::function<std::optional<std::string>(const std::filesystem::path&)> shortcut_target;
  // The folder's items in enumeration order (those read before a failure midway), or the
  // warning to log when the folder cannot be opened or enumerated (called inside a stage).
  std::function<Result<std::vector<AppsFolderItem>>()> apps_folder_items;
};

// The roots whose variables are set, in scan order, as UTF-8 Windows paths.
std::vector<std::string> scan_roots(const ScanSources& sources);

// The catalog entries of the shortcut files, in order: name = the file's stem, id = its
// target; files without a readable stem or target, and noise, are left out.
std::vector<AppEntry> shortcut_entries(const std::vector<std::filesystem::path>& shortcuts,
                                       const ScanSources& sources);

// The Applications-folder items worth listing, in order. An item whose parsing name has no
// "!" (not a packaged application) is left out when a kept shortcut has its display name
// (`kept_names` holds those names lower-cased).
std::vector<AppEntry> apps_folder_entries(const std::vector<AppsFolderItem>& items,
                                          const std::unordered_set<std::string>& kept_names);

// The whole scan: shortcut entries then folder entries, deduplicated and sorted.
std::vector<AppEntry> scan_app_library_with(const ScanSources& sources);

}  // namespace quorvane

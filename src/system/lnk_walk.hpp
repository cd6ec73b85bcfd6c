#pragma once
// The walk that collects shortcut files below a folder: entries in the order the file
// system lists them, depth first, links and junctions to folders followed. Folders are
// remembered by their identity on the volume, so a cycle of links (or one folder reached
// twice) is walked once. The backend supplies how folders are read.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace quorvane {

// A folder's identity: volume serial number and file index, as the file system reports
// them for every path (link or not) that reaches the folder.
struct FolderIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FolderIdentity&) const = default;
};

struct FolderEntry {
  std::filesystem::path path;  // the folder's path joined with the entry's name
  bool is_folder = false;      // after following a link or junction
};

struct FolderSource {
  // None when the folder cannot be opened.
  std::function<std::optional<FolderIdentity>(const std::filesystem::path&)> identity;
  // The entries without "." and "..", in file-system order; none when it cannot be listed.
  std::function<std::optional<std::vector<FolderEntry>>(const std::filesystem::path&)> list;
};

// Appends the path of every file below `folder` whose extension is "lnk" in any ASCII
// case ("Tool.LNK" yes, ".lnk" no). A folder whose identity cannot be read, or that was
// seen before, is not entered; failures are skipped silently.
void collect_lnk_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out,
                       const FolderSource& source);

}  // namespace quorvane

#include "system/lnk_walk.hpp"

#include "system/file_name.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

void walk(const fs::path& folder, std::vector<fs::path>& out, const FolderSource& source,
          std::set<FolderIdentity>& visited) {
  // Links are followed, so without this a link to an ancestor (Wine shows a Unix
  // symlink loop as a folder) would make the walk run without end.
  const auto identity = source.identity(folder);
  if (!identity || !visited.insert(*identity).second) return;
  const auto entries = source.list(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    if (entry.is_folder) {
      walk(entry.path, out, source, visited);
    } else if (split_file_name(entry.path).extension == "lnk") {
      out.push_back(entry.path);
    }
  }
}

}  // namespace

void collect_lnk_files(const fs::path& folder, std::vector<fs::path>& out, const FolderSource& source) {
  std::set<FolderIdentity> visited;
  walk(folder, out, source, visited);
}

}  // namespace quorvane

/*
 * Reads and writes whole files through the platform helpers. replace_file writes the bytes to a
 * sibling temporary and then renames it over the target, so a failed write returns before the
 * target is touched. create_new_file fails when the file already exists.
 */
#include "core/file_io.hpp"

#include <fmt/format.h>

#include "core/platform_io.hpp"

namespace quorvane {

namespace fs = std::filesystem;

std::optional<std::string> read_whole_file(const fs::path& path) { return platform::read_file(path); }

fs::path temporary_path_for(const fs::path& path) {
  fs::path temporary = path;
  // For example, "/a/b.json" in process 4321 becomes "/a/b.json.tmp-4321", so separate processes
  // use separate temporaries.
  temporary += fmt::format(".tmp-{}", platform::process_id());
  return temporary;
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = temporary_path_for(path);
  if (auto written = platform::write_file_flushed(temporary, bytes, platform::IfExists::Truncate); !written) {
    return written;
  }
  return platform::rename_over(temporary, path);
}

Result<void> create_new_file(const fs::path& path, std::string_view bytes) {
  return platform::write_file_flushed(path, bytes, platform::IfExists::Fail);
}

}  // namespace quorvane

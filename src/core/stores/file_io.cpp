#include "core/stores/file_io.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/platform_io.hpp"

namespace quorvane {

namespace fs = std::filesystem;

Result<std::string> read_whole_file(const fs::path& path) { return platform::read_file(path); }

fs::path temporary_path_for(const fs::path& path) {
  fs::path temporary = path;
  temporary += fmt::format(".tmp-{}", platform::process_id());
  return temporary;
}

std::size_t remove_stale_temporaries(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::u8string prefix = path.filename().u8string() + u8".tmp-";
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end());
    std::uint64_t id = 0;
    const auto [end_of_number, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // Only names this program makes: digits alone (no sign, nothing after them).
    if (parsed != std::errc() || end_of_number != digits.data() + digits.size()) continue;
    if (id == platform::process_id() || platform::process_running(id)) continue;
    std::error_code removal;
    if (fs::remove(it->path(), removal)) ++removed;
  }
  return removed;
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

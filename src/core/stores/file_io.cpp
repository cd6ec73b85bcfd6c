/*
 * Writes files so that a crash leaves either the old file or the new one. The bytes go to a
 * temporary file beside the target, named with ".tmp-" and the process id, are flushed, and the
 * temporary is then renamed over the target. PreparedReplacement splits this into write() and
 * commit() and adds a per-process serial, so several prepared files for one path can wait at once.
 * An uncommitted one removes its temporary when discarded or destroyed. remove_stale_temporaries
 * deletes temporaries of processes that no longer run, recognising only the two name shapes
 * accepted by temporary_owner.
 */
#include "core/stores/file_io.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/platform_io.hpp"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// Numbers the prepared replacements of this process, whatever their file.
std::atomic<std::uint64_t> prepared_replacement_serial{0};

// The process id in a temporary file's name, after ".tmp-": digits alone, or digits, "-"
// and digits (a prepared replacement). None for any other name.
std::optional<std::uint64_t> temporary_owner(std::string_view suffix) {
  std::uint64_t id = 0;
  const char* const end = suffix.data() + suffix.size();
  const auto [after_id, parsed] = std::from_chars(suffix.data(), end, id);
  // from_chars takes no sign and fails on overflow. So "4321" and "4321-7" both give 4321, while
  // "-4321", "4321-", "4321-7x" and a 25-digit id give none.
  if (parsed != std::errc() || after_id == suffix.data()) return std::nullopt;
  if (after_id == end) return id;
  if (*after_id != '-' || after_id + 1 == end) return std::nullopt;
  std::uint64_t serial = 0;
  const auto [after_serial, serial_parsed] = std::from_chars(after_id + 1, end, serial);
  if (serial_parsed != std::errc() || after_serial != end) return std::nullopt;
  return id;
}

}  // namespace

Result<std::string> read_whole_file(const fs::path& path) { return platform::read_file(path); }

fs::path temporary_path_for(const fs::path& path) {
  fs::path temporary = path;
  temporary += fmt::format(".tmp-{}", platform::process_id());
  return temporary;
}

std::size_t remove_stale_temporaries(const fs::path& path) {
  // A bare file name has no parent, so the current folder is searched.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::u8string prefix = path.filename().u8string() + u8".tmp-";
  std::size_t removed = 0;
  std::error_code ec;
  // With the error_code overloads, an unreadable folder or a failed step ends the loop quietly,
  // returning the count so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    // Requiring a longer name skips one that is exactly the prefix and has no id.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string suffix(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end());
    // Only names this program makes (no sign, nothing else after the numbers).
    const std::optional<std::uint64_t> id = temporary_owner(suffix);
    if (!id || *id == platform::process_id() || platform::process_running(*id)) continue;
    std::error_code removal;
    // A file that cannot be removed is not counted, and the scan goes on.
    if (fs::remove(it->path(), removal)) ++removed;
  }
  return removed;
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = temporary_path_for(path);
  // On a failed write the rename is never tried, so `path` is left as it was.
  if (auto written = platform::write_file_flushed(temporary, bytes, platform::IfExists::Truncate); !written) {
    return written;
  }
  return platform::rename_over(temporary, path);
}

PreparedReplacement::PreparedReplacement(PreparedReplacement&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)) {
  // A moved-from path is not guaranteed empty. Clearing it stops the source's destructor from
  // deleting the file this object now holds.
  other.temporary_.clear();
}

PreparedReplacement& PreparedReplacement::operator=(PreparedReplacement&& other) noexcept {
  if (this != &other) {
    // The file held here is removed first; otherwise it would lose its owner and stay on disk.
    discard();
    path_ = std::move(other.path_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
  }
  return *this;
}

PreparedReplacement::~PreparedReplacement() { discard(); }

Result<PreparedReplacement> PreparedReplacement::write(const fs::path& path, std::string_view bytes) {
  fs::path temporary = temporary_path_for(path);
  // For process 4321 and "trust.json", the calls give "trust.json.tmp-4321-0", then "-1", and so
  // on. Relaxed ordering is enough because only uniqueness matters.
  temporary += fmt::format("-{}", prepared_replacement_serial.fetch_add(1, std::memory_order_relaxed));
  if (auto written = platform::write_file_flushed(temporary, bytes, platform::IfExists::Truncate); !written) {
    return Error{written.error()};
  }
  PreparedReplacement prepared;
  prepared.path_ = path;
  prepared.temporary_ = std::move(temporary);
  return prepared;
}

Result<void> PreparedReplacement::commit() {
  if (!held()) return Error{"Could not replace file: nothing was written ahead"};
  const fs::path temporary = std::move(temporary_);
  // Cleared before the rename, so nothing is held afterwards whatever the rename returns.
  temporary_.clear();
  return platform::rename_over(temporary, path_);
}

void PreparedReplacement::discard() {
  if (!held()) return;
  std::error_code ignored;  // one that stays is removed at the next start (its process is gone then)
  fs::remove(temporary_, ignored);
  temporary_.clear();
}

Result<void> create_new_file(const fs::path& path, std::string_view bytes) {
  // IfExists::Fail makes an existing file an error rather than overwriting it.
  return platform::write_file_flushed(path, bytes, platform::IfExists::Fail);
}

}  // namespace quorvane

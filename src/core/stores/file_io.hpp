#pragma once
// Whole-file reads and crash-safe writes for the agent's small JSON files. Paths stay
// std::filesystem::path end to end (wide on Windows), never narrowed to a std::string.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane {

// Whether a store's save that fails says so in the log: a change's save does; the
// retries of a save that failed (SaveRetry) say it themselves, once a minute.
enum class SaveLog { Warn, Quiet };

// The whole file as bytes, or the system's text for why it cannot be opened or read.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a crash or power cut at any moment leaves either the
// old file or the new one, never a mixture or a truncated file: the bytes go to
// temporary_path_for(path), are flushed to the disk, and the temporary file is renamed over
// `path`. The folder must exist. On failure the old file is untouched.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` holding `bytes`, flushed to the disk; fails when `path` already exists,
// so an existing file is never overwritten.
Result<void> create_new_file(const std::filesystem::path& path, std::string_view bytes);

// The temporary file that replace_file writes beside `path`: the same name followed by
// ".tmp-" and this process's id, so two running agents never write into the same one.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// Removes the temporary files of `path` (its name, ".tmp-" and a process id, alone or
// followed by "-" and a number, as PreparedReplacement names them) whose process no longer
// runs: a save killed mid-way leaves one behind, and it may hold trust keys. Those of
// running processes, this one's included, are left alone. Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

// replace_file in two halves, for a change that is known before it is decided (a phone's
// entry in the trust list while the user has not yet answered): write() does the slow part
// ahead, the bytes written and flushed to the disk under a temporary name of this one's own
// (temporary_path_for(path), "-" and a number), so that several can wait at once; commit()
// renames that file over `path`, which leaves only the rename to wait for the disk. The
// same guarantee as replace_file: a crash at any moment leaves the old file or the new one.
// Whether the bytes are still right is the caller's to know: committed after another save
// of `path`, they take that save back. One that goes uncommitted removes its file. Not thread-safe; move it between
// threads only through a hand-over that orders memory (a post, a lock).
class PreparedReplacement {
 public:
  PreparedReplacement() = default;
  PreparedReplacement(PreparedReplacement&& other) noexcept;
  PreparedReplacement& operator=(PreparedReplacement&& other) noexcept;
  ~PreparedReplacement();
  PreparedReplacement(const PreparedReplacement&) = delete;
  PreparedReplacement& operator=(const PreparedReplacement&) = delete;

  // The folder must exist. On failure nothing is left behind.
  static Result<PreparedReplacement> write(const std::filesystem::path& path, std::string_view bytes);

  // Whether a written file waits for commit() or discard().
  bool held() const { return !temporary_.empty(); }
  // Renames the file over `path` and returns once the rename is on the disk. Nothing is
  // held afterwards: on failure the temporary file is gone and `path` is untouched.
  Result<void> commit();
  // Removes the temporary file; nothing is held afterwards.
  void discard();

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty: nothing held
};

}  // namespace quorvane

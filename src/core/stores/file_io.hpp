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

// Removes the temporary files of `path` (its name, ".tmp-" and a process id) whose process
// no longer runs: a save killed mid-way leaves one behind, and it may hold trust keys.
// Those of running processes, this one's included, are left alone. Returns how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace quorvane

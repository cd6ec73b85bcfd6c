#pragma once
// The operating system's side of the store files and of the random source. One
// implementation per platform: core/posix/ and core/windows/, chosen by CMake.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorvane::platform {

// The whole file, or the system's text for why it cannot be opened or read (a folder
// included): "Could not read file: <message> (os error <n>)".
Result<std::string> read_file(const std::filesystem::path& path);

// Creates `folder` with every missing ancestor. Fails with "Could not create folder
// "<folder>": <message> (os error <n>)", naming the first that could not be made, also when
// something other than a folder stands at that name. On Linux the folders it makes are the
// owner's alone (0700), whatever the umask: the trust keys live in them.
Result<void> create_folders(const std::filesystem::path& folder);

// On Linux, takes the group's and others' rights off an existing file or folder, so that
// what an older agent or another program made readable to all is the owner's alone again;
// true when it changed them. Nothing on Windows (the roaming profile is the user's own), nor
// for a path that is missing or can't be changed.
bool narrow_to_owner(const std::filesystem::path& path);

enum class IfExists { Truncate, Fail };

// Creates `path` (or truncates it, with IfExists::Truncate), writes `bytes` and flushes them
// to the disk. On a failure after the file was created, the file is removed again. On Linux
// the file is the owner's alone (0600), whatever the umask.
Result<void> write_file_flushed(const std::filesystem::path& path, std::string_view bytes, IfExists if_exists);

// Renames `from` over `to` in one step and returns once the rename is on the disk. On
// failure `from` is removed and `to` is untouched.
Result<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

unsigned long process_id();

// Whether a process with that id runs now (one that exists but may not be looked at counts
// as running). Any thread.
bool process_running(std::uint64_t id);

// Fills `bytes` from the operating system's cryptographic random source; false when it fails.
bool fill_random(std::span<unsigned char> bytes);

}  // namespace quorvane::platform

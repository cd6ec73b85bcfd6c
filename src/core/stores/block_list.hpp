#pragma once
// The block list of refused phones and its file "blocked_devices.json". Used with the
// store's lock held; loaded once at start-up.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/stores/file_io.hpp"

namespace quorvane {

struct BlockedDevice {
  std::string device_id;
  std::string device_name;
  std::uint64_t blocked_at = 0;  // Unix seconds

  bool operator==(const BlockedDevice&) const = default;
};

struct BlockList {
  std::filesystem::path path;
  std::vector<BlockedDevice> devices;  // file order; the newest entry is last
  // The file was present but could not be loaded; see TrustStore::load_failed.
  bool load_failed = false;
  // See TrustStore::unsaved and on_unsaved.
  bool unsaved = false;
  std::function<void()> on_unsaved{};
};

// Reads the block list; a missing or unloadable file gives an empty list.
BlockList load_blocked_devices(const std::filesystem::path& path);

// Rewrites the file from memory; a failure as save_known_devices.
Result<void> save_blocked_devices(BlockList& list, SaveLog log = SaveLog::Warn);

// Removes every entry with exactly this device id; does not save.
void remove_blocked_device(BlockList& list, std::string_view device_id);

// Blocks a phone: drops its earlier entries, appends a new one stamped with the wall clock
// (0 before 1970) and saves. A phone blocked again moves to the end with a new time. The
// change is made in memory even when the save fails (the error is the save's).
Result<void> add_blocked(BlockList& list, std::string device_id, std::string device_name);
Result<void> add_blocked(BlockList& list, std::string device_id, std::string device_name,
                 std::chrono::system_clock::time_point now);

}  // namespace quorvane

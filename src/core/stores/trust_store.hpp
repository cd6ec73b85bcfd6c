#pragma once
// The trust list of paired phones and its file "known_devices.json". The handshake and the
// device commands use it with the store's lock held (AgentState keeps it behind a Guarded);
// loading happens once, at start-up, before anything else can see the store.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/stores/file_io.hpp"

namespace quorvane {

struct KnownDevice {
  std::string device_id;
  std::string device_name;
  std::string trust_key;

  bool operator==(const KnownDevice&) const = default;
};

struct TrustStore {
  std::filesystem::path path;
  std::vector<KnownDevice> devices;  // file order; the newest entry is last
  // The file was present but could not be loaded: its bytes are kept under another name
  // before the first save replaces it (then this is cleared). Never written to the file.
  bool load_failed = false;
  // The last save failed: the file lacks what memory holds. Such a store is saved again by
  // itself (SaveRetry), at its next change and at stop, until a save succeeds.
  bool unsaved = false;
  // Called, with the store's lock held, when a save fails: wakes the agent's SaveRetry.
  // Takes no lock of a store.
  std::function<void()> on_unsaved{};
  // Moves on with every change that remove_known_device and put_known_device make and with
  // every save (every other change of `devices` is followed by one): a file written ahead
  // from the list (prepare_known_devices_save) may replace the list's file only while the
  // list is still at the generation it was written from.
  std::uint64_t generation = 0;
};

// Reads the trust list. A missing or unloadable file (not UTF-8, not one JSON array, any
// invalid entry) gives an empty list; nothing is written, and an unloadable one is logged.
TrustStore load_known_devices(const std::filesystem::path& path);

// Rewrites the file from memory. A failure is logged (unless Quiet) and answered "Could not
// save …"; the list in memory stays as it is, marked unsaved, and is written again later.
Result<void> save_known_devices(TrustStore& store, SaveLog log = SaveLog::Warn);

// Removes every entry with exactly this device id (letter case matters); does not save.
void remove_known_device(TrustStore& store, std::string_view device_id);

// Removes every entry with `device`'s id and appends `device`, so it is the newest; does
// not save.
void put_known_device(TrustStore& store, KnownDevice device);

// save_known_devices' write made ahead (PreparedReplacement) from `store` as it stands,
// usually a copy taken with the lock held, so that the write needs no lock. The folder is
// made first. Refused for a store whose file failed to load: only a full save keeps that
// file aside before replacing it. Nothing is logged.
Result<PreparedReplacement> prepare_known_devices_save(const TrustStore& store);

}  // namespace quorvane

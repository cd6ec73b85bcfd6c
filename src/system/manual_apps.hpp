#pragma once
// The applications added by hand, as the agent holds them in memory: the system layer reads
// them into the catalog and for icons (from any thread, with the list's lock held); the
// core's store loads and saves them (core/stores/manual_app_store). Application ids match
// when equal after folding ASCII A-Z to a-z only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct ManualApp {
  std::string app_id;
  std::string name;
  std::string source;                    // "manual" for entries the agent adds
  std::optional<std::string> icon_path;  // written as null when absent

  bool operator==(const ManualApp&) const = default;
};

struct ManualAppStore {
  std::filesystem::path path;
  std::vector<ManualApp> apps;  // file order; the newest entry is last
  // Counts the changes of `apps`, so that a reader (the kept catalog) can tell whether the
  // list is still the one it read without comparing it whole. Every operation of the store
  // that changes the list calls touch(); code that changes `apps` in place must call it too.
  std::uint64_t generation = 0;
  void touch() { ++generation; }
  // The file was present but could not be loaded; see TrustStore::load_failed.
  bool load_failed = false;
  // The last save failed; see TrustStore::unsaved and on_unsaved.
  bool unsaved = false;
  std::function<void()> on_unsaved{};
};

// The `source` of a read entry that has none, and of every entry the agent adds.
inline std::string default_app_source() { return "manual"; }

}  // namespace quorvane

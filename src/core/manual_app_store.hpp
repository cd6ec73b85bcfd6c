#pragma once
// The applications added by hand and their file "manual_apps.json". Used with the store's
// lock held (also by the system layer, which reads the entries from any thread); loaded
// once at start-up. Application ids match when equal after folding ASCII A-Z to a-z only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
  // list is still the one it read without comparing it whole. Every operation below that
  // changes the list calls touch(); code that changes `apps` in place must call it too.
  std::uint64_t generation = 0;
  void touch() { ++generation; }
  // The file was present but could not be loaded; see TrustStore::load_failed.
  bool load_failed = false;
};

// The `source` of a read entry that has none, and of every entry the agent adds.
std::string default_app_source();

// Reads the list; a missing or unloadable file gives an empty list.
ManualAppStore load_manual_apps(const std::filesystem::path& path);

// Rewrites the file from memory. Failures are logged and otherwise ignored.
void save_manual_apps(ManualAppStore& store);

// Replaces every entry whose id matches `app_id` with one new entry at the end, spelled as
// given, and saves. Returns a copy of the new entry.
ManualApp upsert_manual_app(ManualAppStore& store, std::string app_id, std::string name,
                            std::optional<std::string> icon_path);

// Removes every entry whose id matches; saves and answers true only when one was removed.
bool remove_manual_app_entry(ManualAppStore& store, std::string_view app_id);

}  // namespace quorvane

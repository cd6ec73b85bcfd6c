#pragma once
// The file "manual_apps.json" of the applications added by hand (the list itself is
// system/manual_apps.hpp). Used with the list's lock held; loaded once at start-up.

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "core/stores/file_io.hpp"
#include "system/manual_apps.hpp"

namespace quorvane {

// Reads the list; a missing or unloadable file gives an empty list.
ManualAppStore load_manual_apps(const std::filesystem::path& path);

// The list in a file's text (valid UTF-8, as the file reader makes sure) as each of the two
// readers behind load_manual_apps reads it: the quick one, for the list as the agent writes
// it (none: it gave up), and the general one (none: the text is refused). The agent takes
// the quick reader's list where it has one, so there the two must agree (a fuzz target
// holds them to that).
std::optional<std::vector<ManualApp>> read_manual_apps_quickly(std::string_view text);
std::optional<std::vector<ManualApp>> read_manual_apps_generally(std::string_view text);

// load_manual_apps into `list` on a thread of its own, which holds the list's lock from
// before this returns until the file is read: whoever uses the list meanwhile waits for
// it, and the start-up does not (10,000 applications take milliseconds to read). Where no
// thread can be started, reads it here and returns no thread.
std::jthread load_manual_apps_behind(Shared<ManualAppStore> list, std::filesystem::path path);

// Rewrites the file from memory; a failure as save_known_devices.
Result<void> save_manual_apps(ManualAppStore& store, SaveLog log = SaveLog::Warn);

// Replaces every entry whose id matches `app_id` with one new entry at the end, spelled as
// given, and saves. Returns a copy of the new entry, or the save's error: the entry is in
// the list all the same.
Result<ManualApp> upsert_manual_app(ManualAppStore& store, std::string app_id, std::string name,
                                    std::optional<std::string> icon_path);

// What a removal did: whether an entry went (the file is written only then), and how that
// write went.
struct ManualAppRemoval {
  bool removed = false;
  Result<void> saved;
};

// Removes every entry whose id matches; saves only when one was removed.
ManualAppRemoval remove_manual_app_entry(ManualAppStore& store, std::string_view app_id);

}  // namespace quorvane

// No save may lose what was on disk: a rewrite replaces the file in one step, and a file
// that failed to load is kept under another name before the first save replaces it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "core/stores/block_list.hpp"
#include "core/stores/file_io.hpp"
#include "core/platform_io.hpp"
#include "core/stores/manual_app_store.hpp"
#include "core/stores/settings_store.hpp"
#include "core/stores/store_file.hpp"
#include "core/test_folder.hpp"
#include "core/stores/trust_store.hpp"

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorvane {
namespace {

constexpr std::string_view kOldFile = R"([{"device_id":"old","device_name":"Old","trust_key":"k"}])";

std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::vector<std::string> kept_copies(const TestFolder& dir, std::string_view file) {
  std::vector<std::string> copies;
  for (const std::string& name : dir.names()) {
    if (name.starts_with(std::string(file) + ".unreadable-")) copies.push_back(name);
  }
  return copies;
}

TEST(AtomicSave, FailedTemporaryWriteLeavesOldFileIntact) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  write_bytes(path, kOldFile);
  TrustStore store = load_known_devices(path);
  // A folder where the temporary file should go makes its creation fail.
  std::filesystem::create_directory(temporary_path_for(path));
  store.devices.push_back({"new", "New", "k2"});
  const Result<void> saved = save_known_devices(store);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Could not save \"" + text_of(path) + "\": Could not create file: "))
      << saved.error();
  EXPECT_EQ(read_bytes(path), kOldFile);
  EXPECT_EQ(store.devices.size(), 2u);

  std::filesystem::remove(temporary_path_for(path));
  ASSERT_TRUE(save_known_devices(store));
  EXPECT_EQ(load_known_devices(path).devices, store.devices);
}

// Root may write anywhere, whatever the permission bits: a regular file standing where a
// folder must be stops every user.
TEST(FailedSave, NamesTheFileAndTheFolderThatCouldNotBeMade) {
  TestFolder dir;
  write_bytes(dir / "blocker", "a file, not a folder");
  const auto path = dir / "blocker" / "data" / "manual_apps.json";
  ManualAppStore store{path, {}};
  const Result<ManualApp> added = upsert_manual_app(store, "C:\\A.exe", "A", std::nullopt);
  ASSERT_FALSE(added);
  const std::string lead = "Could not save \"" + text_of(path) + "\": Could not create folder \"" +
                           text_of(dir / "blocker") + "\": ";
  EXPECT_TRUE(added.error().starts_with(lead)) << added.error();
  EXPECT_TRUE(added.error().ends_with(")")) << added.error();
  EXPECT_NE(added.error().find(" (os error "), std::string::npos) << added.error();
  EXPECT_EQ(store.apps.size(), 1u);  // the change is kept in memory

  // Once the folder can be made, the next change writes everything.
  std::filesystem::remove(dir / "blocker");
  ASSERT_TRUE(upsert_manual_app(store, "C:\\B.exe", "B", std::nullopt));
  EXPECT_EQ(load_manual_apps(path).apps, store.apps);
  EXPECT_EQ(store.apps.size(), 2u);
}

TEST(FailedSave, KeepsTheUnloadableFileFlagForTheNextSave) {
  TestFolder dir;
  const auto path = dir / "settings.json";
  write_bytes(path, "{broken");
  SettingsStore store = load_settings(path);
  ASSERT_TRUE(store.load_failed);
  std::filesystem::create_directory(temporary_path_for(path));
  store.auto_listen = false;
  // The copy is kept, then the write fails: the copy is not made twice.
  EXPECT_FALSE(save_settings(store));
  std::filesystem::remove(temporary_path_for(path));
  ASSERT_TRUE(save_settings(store));
  EXPECT_EQ(kept_copies(dir, "settings.json").size(), 1u);
  EXPECT_FALSE(load_settings(path).auto_listen);
}

TEST(AtomicSave, LeavesNoTemporaryFileBehind) {
  TestFolder dir;
  TrustStore store{dir / "known_devices.json", {{"p1", "n", "k"}}};
  ASSERT_TRUE(save_known_devices(store));
  ASSERT_TRUE(save_known_devices(store));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"known_devices.json"});
}

TEST(AtomicSave, WorksInFolderWithNonAsciiName) {
  TestFolder dir;
  const auto folder = dir.path() / std::filesystem::path(u8"Données-日本");
  TrustStore store{folder / "known_devices.json", {{"p1", "é", "k"}}};
  ASSERT_TRUE(save_known_devices(store));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Données-日本"});
  EXPECT_EQ(load_known_devices(store.path).devices, store.devices);
  write_bytes(store.path, "not json");
  TrustStore broken = load_known_devices(store.path);
  ASSERT_TRUE(broken.load_failed);
  ASSERT_TRUE(save_known_devices(broken));
  EXPECT_EQ(read_bytes(store.path), "[]");
}

struct UnloadableCase {
  const char* name;
  std::string text;
};
void PrintTo(const UnloadableCase& c, std::ostream* os) { *os << c.name; }

class KeepUnloadableFile : public ::testing::TestWithParam<UnloadableCase> {};

TEST_P(KeepUnloadableFile, FirstSaveKeepsTheOldBytesOnce) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  write_bytes(path, GetParam().text);
  TrustStore store = load_known_devices(path);
  ASSERT_TRUE(store.devices.empty());
  ASSERT_TRUE(store.load_failed);
  EXPECT_EQ(read_bytes(path), GetParam().text);  // loading changes nothing

  store.devices.push_back({"p1", "n", "k"});
  ASSERT_TRUE(save_known_devices(store));
  EXPECT_FALSE(store.load_failed);
  auto copies = kept_copies(dir, "known_devices.json");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_bytes(dir / copies[0]), GetParam().text);
  EXPECT_EQ(load_known_devices(path).devices, store.devices);

  ASSERT_TRUE(save_known_devices(store));
  EXPECT_EQ(kept_copies(dir, "known_devices.json").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, KeepUnloadableFile, ::testing::Values(
    UnloadableCase{"invalid_json", "[{\"device_id\": \"p1\", "},
    UnloadableCase{"byte_order_mark", "\xEF\xBB\xBF[]"},
    UnloadableCase{"invalid_entry", R"([{"device_id":"p1","device_name":"n","trust_key":"k"},{"device_id":1}])"},
    UnloadableCase{"invalid_utf8", "[\"\xC3\x28\"]"},
    UnloadableCase{"duplicate_field", R"([{"device_id":"a","device_id":"b","device_name":"n","trust_key":"k"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeepUnloadableFile, NoCopyOfMissingOrLoadableFile) {
  TestFolder dir;
  TrustStore missing = load_known_devices(dir / "known_devices.json");
  ASSERT_TRUE(save_known_devices(missing));
  write_bytes(dir / "blocked_devices.json", R"([["p1","n"]])");
  BlockList loadable = load_blocked_devices(dir / "blocked_devices.json");
  ASSERT_TRUE(add_blocked(loadable, "p2", "m"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"blocked_devices.json", "known_devices.json"}));
}

TEST(KeepUnloadableFile, NeverOverwritesAnEarlierCopy) {
  TestFolder dir;
  const auto path = dir / "manual_apps.json";
  write_bytes(path, "{broken");
  ManualAppStore store = load_manual_apps(path);
  // Earlier copies under every name the save might pick in the next few seconds.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<std::filesystem::path> decoys;
  for (long long t = now - 1; t <= now + 5; ++t) {
    decoys.push_back(unreadable_copy_path(path, t, 1));
    write_bytes(decoys.back(), "earlier copy");
  }
  ASSERT_TRUE(upsert_manual_app(store, "a", "A", std::nullopt));
  for (const auto& decoy : decoys) EXPECT_EQ(read_bytes(decoy), "earlier copy");
  auto copies = kept_copies(dir, "manual_apps.json");
  ASSERT_EQ(copies.size(), decoys.size() + 1);
  const auto kept = std::count_if(copies.begin(), copies.end(),
                                  [&](const std::string& name) { return read_bytes(dir / name) == "{broken"; });
  EXPECT_EQ(kept, 1);
}

TEST(KeepUnloadableFile, SettingsAndBlockListKeepTheirFilesToo) {
  TestFolder dir;
  write_bytes(dir / "settings.json", R"({"autostart":null})");
  write_bytes(dir / "blocked_devices.json", R"([{"device_id":"p","device_name":"n","blocked_at":-1}])");
  SettingsStore settings = load_settings(dir / "settings.json");
  BlockList blocked = load_blocked_devices(dir / "blocked_devices.json");
  EXPECT_TRUE(settings.existed);
  settings.autostart = false;
  ASSERT_TRUE(save_settings(settings));
  ASSERT_TRUE(add_blocked(blocked, "p", "n"));
  ASSERT_EQ(kept_copies(dir, "settings.json").size(), 1u);
  ASSERT_EQ(kept_copies(dir, "blocked_devices.json").size(), 1u);
  EXPECT_EQ(read_bytes(dir / kept_copies(dir, "settings.json")[0]), R"({"autostart":null})");
  EXPECT_FALSE(load_settings(dir / "settings.json").autostart);
}

TEST(UnreadableCopyPath, NamesTheFileTimeAndAttempt) {
  EXPECT_EQ(unreadable_copy_path("d/known_devices.json", 1700000000, 1).filename(),
            "known_devices.json.unreadable-1700000000");
  EXPECT_EQ(unreadable_copy_path("d/known_devices.json", 1700000000, 3).filename(),
            "known_devices.json.unreadable-1700000000-3");
}


TEST(StoreSafety, LoadingRemovesTheTemporaryFilesOfProcessesThatNoLongerRun) {
  TestFolder folder;
  const std::string own = std::to_string(platform::process_id());
  // No process has this id: beyond Linux's largest pid, and not a multiple of four on Windows.
  const std::string gone = "99999999";
  // A save's temporary file is named after the process; a write prepared ahead adds a number.
  const std::vector<std::string> files = {
      "known_devices.json.tmp-" + gone,  "known_devices.json.tmp-0",      "known_devices.json.tmp-" + own,
      "blocked_devices.json.tmp-" + gone, "known_devices.json.tmp-12ab",  "known_devices.json.tmp-",
      "other.json.tmp-" + gone,           "known_devices.json.tmp-" + gone + "-7",
      "known_devices.json.tmp-" + own + "-7", "known_devices.json.tmp-" + gone + "-",
      "known_devices.json.tmp-" + gone + "-7x", "known_devices.json.tmp-" + gone + "--7"};
  for (const auto& name : files) write_bytes(folder / name, R"([{"device_id":"x","device_name":"X","trust_key":"secret"}])");

  (void)load_known_devices(folder / "known_devices.json");
  std::vector<std::string> kept = {"blocked_devices.json.tmp-" + gone, "known_devices.json.tmp-",
                                   "known_devices.json.tmp-" + own, "known_devices.json.tmp-12ab",
                                   "other.json.tmp-" + gone, "known_devices.json.tmp-" + own + "-7",
                                   "known_devices.json.tmp-" + gone + "-",
                                   "known_devices.json.tmp-" + gone + "-7x",
                                   "known_devices.json.tmp-" + gone + "--7"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(folder.names(), kept) << "only the trust list's own leftovers of ended processes go";
  (void)load_blocked_devices(folder / "blocked_devices.json");
  EXPECT_FALSE(std::filesystem::exists(folder / ("blocked_devices.json.tmp-" + gone)));
  EXPECT_TRUE(std::filesystem::exists(folder / ("known_devices.json.tmp-" + own))) << "this process's own is kept";
}

#ifndef _WIN32
// What a watcher sees of the folder: the file's identity, size and time, and how many
// entries there are (a temporary file appearing counts).
struct FolderState {
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  std::size_t entries = 0;
  bool operator==(const FolderState&) const = default;
};

FolderState folder_state(const TestFolder& dir, const std::filesystem::path& file) {
  FolderState state;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    state = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, 0};
  }
  state.entries = static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  return state;
}

// A writer process killed at random moments, and at the first sign of a write in progress,
// never leaves a file that fails to load or holds less than one whole round.
TEST(AtomicSave, WriterKilledMidWriteLeavesACompleteFile) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  // Each round writes a different number of entries, all stamped with the round, so that
  // a file cut short or mixed from two rounds cannot pass for a whole one.
  auto round_store = [&](int round) {
    TrustStore store{path, {}};
    const int count = 200 + round % 97;
    for (int i = 0; i < count; ++i) {
      store.devices.push_back({"device-" + std::to_string(i), "round " + std::to_string(round), std::string(64, 'f')});
    }
    return store;
  };
  TrustStore first = round_store(0);
  ASSERT_TRUE(save_known_devices(first));

  std::mt19937 random(20240611);
  for (int kill_number = 0; kill_number < 20; ++kill_number) {
    const FolderState before = folder_state(dir, path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 1;; ++round) {
        TrustStore store = round_store(round);
        (void)save_known_devices(store);
      }
    }
    if (kill_number % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    } else {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (folder_state(dir, path) == before && std::chrono::steady_clock::now() < give_up) {
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    TrustStore loaded = load_known_devices(path);
    ASSERT_FALSE(loaded.load_failed) << "after kill " << kill_number;
    ASSERT_FALSE(loaded.devices.empty());
    const std::string stamp = loaded.devices.front().device_name;
    const int round = std::stoi(stamp.substr(6));
    EXPECT_EQ(loaded.devices.size(), static_cast<std::size_t>(200 + round % 97));
    for (const KnownDevice& d : loaded.devices) ASSERT_EQ(d.device_name, stamp);
    // The killed writer's temporary file, if it left one, went with the load.
    for (const std::string& name : dir.names()) ASSERT_FALSE(name.starts_with("known_devices.json.tmp-")) << name;
  }
}

TEST(StoreSafety, TheTemporaryFileOfAnotherRunningAgentIsKept) {
  TestFolder dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto temporary = dir / ("known_devices.json.tmp-" + std::to_string(child));
  write_bytes(temporary, kOldFile);
  (void)load_known_devices(dir / "known_devices.json");
  EXPECT_TRUE(std::filesystem::exists(temporary)) << "its process still runs";

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  (void)load_known_devices(dir / "known_devices.json");
  EXPECT_FALSE(std::filesystem::exists(temporary)) << "its process has ended";
}

mode_t rights_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 01000;  // no file: matches no rights
  return st.st_mode & 07777;
}

// Runs the body with a umask, then puts the old one back.
template <class Body>
void with_umask(mode_t mask, Body body) {
  const mode_t old = ::umask(mask);
  body();
  ::umask(old);
}

// The trust list holds keys: the folder and every file the stores write (the list, the
// temporary of a write made ahead, the kept copy of a file that failed to load) are the
// owner's alone, whatever the umask: 0 opens everything up, 0177 would even take the
// owner's own search right off a folder.
TEST(StoreRights, WhatTheStoresWriteIsTheOwnersAloneWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0177}}) {
    SCOPED_TRACE(mask);
    TestFolder dir;
    const auto folder = dir / "data";
    with_umask(mask, [&] {
      SettingsStore settings{folder / "settings.json"};
      ASSERT_TRUE(save_settings(settings));  // makes the folder
      write_bytes(folder / "known_devices.json", "{broken");
      TrustStore store = load_known_devices(folder / "known_devices.json");
      store.devices.push_back({"p1", "n", std::string(64, 'a')});
      ASSERT_TRUE(save_known_devices(store));  // keeps the broken file aside first
      Result<PreparedReplacement> ahead = prepare_known_devices_save(store);
      ASSERT_TRUE(ahead);
      EXPECT_EQ(rights_of(folder), 0700u);
      std::size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(rights_of(entry.path()), 0600u) << entry.path();
        ++files;
      }
      EXPECT_EQ(files, 4u) << "the settings, the list, its kept copy and the write made ahead";
    });
  }
}

// Made readable to others by an older agent: each load narrows its file and the folder;
// rights already narrower are left as they are.
TEST(StoreRights, LoadingNarrowsWhatOthersCouldRead) {
  TestFolder dir;
  const auto folder = dir / "data";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> loads = {
      {"known_devices.json", [](const auto& p) { (void)load_known_devices(p); }},
      {"blocked_devices.json", [](const auto& p) { (void)load_blocked_devices(p); }},
      {"manual_apps.json", [](const auto& p) { (void)load_manual_apps(p); }},
      {"settings.json", [](const auto& p) { (void)load_settings(p); }}};
  for (const auto& [name, load] : loads) {
    write_bytes(folder / name, "[]");
    ::chmod((folder / name).c_str(), 0644);
    load(folder / name);
    EXPECT_EQ(rights_of(folder / name), 0600u) << name;
  }
  EXPECT_EQ(rights_of(folder), 0700u);
  ::chmod((folder / "settings.json").c_str(), 0400);
  (void)load_settings(folder / "settings.json");
  EXPECT_EQ(rights_of(folder / "settings.json"), 0400u);
}
#endif

}  // namespace
}  // namespace quorvane

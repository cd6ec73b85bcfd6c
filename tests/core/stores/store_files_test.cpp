// The exact text of the four files, and the operations that change the lists.

#include <gtest/gtest.h>

#include <chrono>

#include "core/stores/block_list.hpp"
#include "core/stores/manual_app_store.hpp"
#include "core/stores/settings_store.hpp"
#include "core/test_folder.hpp"
#include "core/stores/trust_store.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// An empty list is saved as exactly two bytes, with no newline or indentation, while the tests
// below show lists with entries written one field per line, indented by two spaces and also
// without a final newline.
TEST(StoreFiles, EmptyListsAreWrittenAsTwoBrackets) {
  TestFolder dir;
  TrustStore trust{dir / "known_devices.json", {}};
  BlockList blocked{dir / "blocked_devices.json", {}};
  ManualAppStore apps{dir / "manual_apps.json", {}};
  ASSERT_TRUE(save_known_devices(trust));
  ASSERT_TRUE(save_blocked_devices(blocked));
  ASSERT_TRUE(save_manual_apps(apps));
  EXPECT_EQ(read_bytes(trust.path), "[]");
  EXPECT_EQ(read_bytes(blocked.path), "[]");
  EXPECT_EQ(read_bytes(apps.path), "[]");
}

TEST(StoreFiles, TrustListTextEscapesOnlyWhatJsonRequires) {
  TestFolder dir;
  TrustStore store{dir / "known_devices.json",
                   {{"p1", "Ann's \"Pixel\" \\ é\x01\t/", "k1"}, {"p2", "日本", "k2"}}};
  ASSERT_TRUE(save_known_devices(store));
  EXPECT_EQ(read_bytes(store.path),
            "[\n"
            "  {\n"
            "    \"device_id\": \"p1\",\n"
            "    \"device_name\": \"Ann's \\\"Pixel\\\" \\\\ é\\u0001\\t/\",\n"
            "    \"trust_key\": \"k1\"\n"
            "  },\n"
            "  {\n"
            "    \"device_id\": \"p2\",\n"
            "    \"device_name\": \"日本\",\n"
            "    \"trust_key\": \"k2\"\n"
            "  }\n"
            "]");
  // Reading the escaped text back gives the saved records unchanged.
  EXPECT_EQ(load_known_devices(store.path).devices, store.devices);
}

// The largest 64-bit unsigned value comes out digit for digit, which it could not if it went
// through a double, whose 53-bit mantissa would round it.
TEST(StoreFiles, BlockListWritesBlockedAtAsInteger) {
  TestFolder dir;
  BlockList list{dir / "blocked_devices.json", {{"p1", "Pixel", 18446744073709551615ull}}};
  ASSERT_TRUE(save_blocked_devices(list));
  EXPECT_EQ(read_bytes(list.path),
            "[\n  {\n    \"device_id\": \"p1\",\n    \"device_name\": \"Pixel\",\n"
            "    \"blocked_at\": 18446744073709551615\n  }\n]");
}

// The file mixes an object record carrying an unknown key with a four-element positional record;
// the save writes both as objects, drops the unknown key, keeps the source as read and writes
// icon_path as null instead of leaving it out.
TEST(StoreFiles, ManualAppsWriteAbsentIconAsNullAndKeepReadSource) {
  TestFolder dir;
  const auto path = dir / "manual_apps.json";
  write_bytes(path, R"([{"app_id":"C:\\a.exe","name":"A","source":"imported","extra":1},)"
                    R"(["url:https://x","X","manual","C:\\x.ico"]])");
  ManualAppStore store = load_manual_apps(path);
  ASSERT_EQ(store.apps.size(), 2u);
  // Clearing the icon read from the positional record leaves both entries without one.
  store.apps[1].icon_path.reset();
  ASSERT_TRUE(save_manual_apps(store));
  EXPECT_EQ(read_bytes(path),
            "[\n"
            "  {\n"
            "    \"app_id\": \"C:\\\\a.exe\",\n"
            "    \"name\": \"A\",\n"
            "    \"source\": \"imported\",\n"
            "    \"icon_path\": null\n"
            "  },\n"
            "  {\n"
            "    \"app_id\": \"url:https://x\",\n"
            "    \"name\": \"X\",\n"
            "    \"source\": \"manual\",\n"
            "    \"icon_path\": null\n"
            "  }\n"
            "]");
}

TEST(StoreFiles, ManualAppChangesAreCounted) {
  // The kept catalog is made again only when this count moves.
  TestFolder dir;
  // The folder is new, so this loads a missing file and the generation read here is the baseline.
  ManualAppStore store = load_manual_apps(dir / "manual_apps.json");
  std::uint64_t seen = store.generation;
  // Reports whether the generation moved since the previous call and then remembers it, so each
  // check covers only the one operation before it.
  const auto changed = [&] {
    const bool moved = store.generation != seen;
    seen = store.generation;
    return moved;
  };
  ASSERT_TRUE(upsert_manual_app(store, "C:\\a.exe", "A", std::nullopt));
  EXPECT_TRUE(changed());
  // The path differs from the first only in ASCII case, so it replaces that entry, and a
  // replacement still moves the count.
  ASSERT_TRUE(upsert_manual_app(store, "c:\\A.EXE", "A again", std::nullopt));
  EXPECT_TRUE(changed()) << "a replaced entry";
  EXPECT_FALSE(remove_manual_app_entry(store, "C:\\other.exe").removed);
  EXPECT_FALSE(changed()) << "nothing removed, nothing changed";
  EXPECT_TRUE(remove_manual_app_entry(store, "C:\\A.exe").removed);
  EXPECT_TRUE(changed());
}

// A missing file loads with both settings true; after one change the saved text holds both keys,
// autostart first and autoListen spelled in camel case.
TEST(StoreFiles, SettingsTextHasBothKeysInOrder) {
  TestFolder dir;
  SettingsStore store = load_settings(dir / "settings.json");
  store.autostart = false;
  ASSERT_TRUE(save_settings(store));
  EXPECT_EQ(read_bytes(store.path), "{\n  \"autostart\": false,\n  \"autoListen\": true\n}");
  SettingsStore again = load_settings(store.path);
  EXPECT_TRUE(again.existed);
  EXPECT_FALSE(again.autostart);
  EXPECT_TRUE(again.auto_listen);
}

// Neither a nor b exists beforehand, so the save has to create every missing parent folder.
TEST(StoreFiles, SaveCreatesMissingFolders) {
  TestFolder dir;
  TrustStore store{dir.path() / "a" / "b" / "known_devices.json", {{"p1", "n", "k"}}};
  ASSERT_TRUE(save_known_devices(store));
  EXPECT_EQ(load_known_devices(store.path).devices, store.devices);
}

// A plain file named sub stands where the store's folder must be created, so the save cannot
// succeed.
TEST(StoreFiles, FailedSaveKeepsChangeInMemoryForTheNextSave) {
  TestFolder dir;
  const auto blocker = dir / "sub";
  write_bytes(blocker, "not a folder");
  BlockList list{blocker / "blocked_devices.json", {}};
  // The false result reports only the failed write; the entry is already appended, and 100 s after
  // the epoch becomes blocked_at 100.
  EXPECT_FALSE(add_blocked(list, "p1", "One", std::chrono::system_clock::time_point{100s}));
  EXPECT_EQ(list.devices.size(), 1u);  // in memory despite the failed write

  std::filesystem::remove(blocker);
  // With the blocker gone, the next change's save also writes the entry kept from the failed
  // attempt, in the order added.
  ASSERT_TRUE(add_blocked(list, "p2", "Two", std::chrono::system_clock::time_point{200s}));
  EXPECT_EQ(load_blocked_devices(list.path).devices,
            (std::vector<BlockedDevice>{{"p1", "One", 100}, {"p2", "Two", 200}}));
}

// Ids compare byte for byte, so P1 and p1 are separate; blocking p1 again drops its old entry and
// appends it last with the new time in whole seconds, 1'700'000'002.5 s giving 1'700'000'002.
TEST(BlockList, BlockingAgainMovesToTheEndWithNewTime) {
  TestFolder dir;
  BlockList list{dir / "blocked_devices.json", {}};
  const std::chrono::system_clock::time_point t{1'700'000'000s};
  ASSERT_TRUE(add_blocked(list, "p1", "One", t));
  ASSERT_TRUE(add_blocked(list, "P1", "Other case", t + 1s));
  ASSERT_TRUE(add_blocked(list, "p1", "One again", t + 2500ms));
  const std::vector<BlockedDevice> expected{{"P1", "Other case", 1'700'000'001}, {"p1", "One again", 1'700'000'002}};
  EXPECT_EQ(list.devices, expected);
  EXPECT_EQ(load_blocked_devices(list.path).devices, expected);
}

// A time 5 s before the epoch is stored as 0, since the unsigned field cannot hold a negative
// count.
TEST(BlockList, ClockBefore1970GivesZero) {
  TestFolder dir;
  BlockList list{dir / "blocked_devices.json", {}};
  ASSERT_TRUE(add_blocked(list, "p1", "One", std::chrono::system_clock::time_point{-5s}));
  EXPECT_EQ(list.devices.at(0).blocked_at, 0u);
}

// Both Phone-1 entries go and phone-1 stays, so matching is case-sensitive and removes every
// match; the relative file never appears, so removal changes memory only.
TEST(BlockList, RemoveMatchesExactBytesAndDoesNotSave) {
  BlockList list{"unused.json", {{"Phone-1", "a", 1}, {"phone-1", "b", 2}, {"Phone-1", "c", 3}}};
  remove_blocked_device(list, "Phone-1");
  EXPECT_EQ(list.devices, (std::vector<BlockedDevice>{{"phone-1", "b", 2}}));
  EXPECT_FALSE(std::filesystem::exists("unused.json"));
}

// Every entry with id a goes, A stays, survivors keep their order, and nothing is written.
TEST(TrustStore, RemoveTakesEveryEntryOfThatIdAndKeepsOrder) {
  TrustStore store{"unused.json", {{"a", "1", "k"}, {"b", "2", "k"}, {"a", "3", "k"}, {"A", "4", "k"}}};
  remove_known_device(store, "a");
  EXPECT_EQ(store.devices, (std::vector<KnownDevice>{{"b", "2", "k"}, {"A", "4", "k"}}));
  EXPECT_FALSE(std::filesystem::exists("unused.json"));
}

// Only ASCII case is folded: the fourth upsert replaces the first entry, which moves to the end
// with the new spelling, name and icon, as the expected order shows.
TEST(ManualApps, UpsertFoldsAsciiCaseOnlyAndAppendsNewSpelling) {
  TestFolder dir;
  ManualAppStore store{dir / "manual_apps.json", {}};
  ASSERT_TRUE(upsert_manual_app(store, "c:\\tools\\app.exe", "App", std::nullopt));
  ASSERT_TRUE(upsert_manual_app(store, "C:\\Été.exe", "Upper", std::nullopt));
  ASSERT_TRUE(upsert_manual_app(store, "url:x", "X", std::nullopt));
  Result<ManualApp> upserted = upsert_manual_app(store, "C:\\Tools\\App.exe", "App 2", "C:\\i.ico");
  ASSERT_TRUE(upserted);
  const ManualApp added = *upserted;
  EXPECT_EQ(added, (ManualApp{"C:\\Tools\\App.exe", "App 2", "manual", "C:\\i.ico"}));
  // É and é differ outside ASCII, so the second entry is a different application.
  ASSERT_TRUE(upsert_manual_app(store, "c:\\été.EXE", "Lower", std::nullopt));
  const std::vector<ManualApp> expected{{"C:\\Été.exe", "Upper", "manual", std::nullopt},
                                        {"url:x", "X", "manual", std::nullopt},
                                        added,
                                        {"c:\\été.EXE", "Lower", "manual", std::nullopt}};
  EXPECT_EQ(store.apps, expected);
  EXPECT_EQ(load_manual_apps(store.path).apps, expected);
}

// Removal folds ASCII case as upsert does, and writes the file only when an entry was actually
// removed.
TEST(ManualApps, RemoveWritesOnlyWhenSomethingWasRemoved) {
  TestFolder dir;
  ManualAppStore store{dir / "manual_apps.json", {{"C:\\A.exe", "A", "manual", std::nullopt}}};
  EXPECT_FALSE(remove_manual_app_entry(store, "C:\\B.exe").removed);
  EXPECT_TRUE(dir.names().empty());  // not even created
  const ManualAppRemoval removal = remove_manual_app_entry(store, "c:\\a.EXE");
  EXPECT_TRUE(removal.removed);
  EXPECT_TRUE(removal.saved);
  EXPECT_TRUE(store.apps.empty());
  // Removing the last entry leaves the two-byte empty list on disk.
  EXPECT_EQ(read_bytes(store.path), "[]");
}

TEST(ManualApps, DefaultSourceIsManual) { EXPECT_EQ(default_app_source(), "manual"); }

}  // namespace
}  // namespace quorvane

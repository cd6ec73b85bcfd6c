/*
 * Tests the list of trusted phones kept as known_devices.json. trust_device gives a phone a new
 * 64-character key, drops its earlier entries, appends it and saves; a failed save is reported in
 * the attempt and the list is put back. prepare_trust, called with the Guarded store, writes the
 * list as it would be to a known_devices.json.tmp- file before the user answers. A later
 * trust_device with that preparation saves the current list plus the phone under the prepared key,
 * and only renames the file in when nothing changed meanwhile. Unused preparations remove their
 * file, and a list that failed to load is kept as an unreadable- copy.
 */
#include "core/pairing/pairing.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "core/test_folder.hpp"

namespace quorvane {
namespace {

// The trust list's temporary files in the folder (a prepared write or a save's).
std::vector<std::string> temporaries(const TestFolder& dir) {
  // Matches by name prefix, so both a prepared file and one left by a save are counted.
  std::vector<std::string> found;
  for (const std::string& name : dir.names())
    if (name.starts_with("known_devices.json.tmp-")) found.push_back(name);
  return found;
}

// The key of a trust whose list was saved; empty (and a failure) otherwise.
std::string saved_key(const Result<TrustAttempt>& attempt) {
  // Records a failure for an attempt that errored or did not save, and returns empty so callers
  // can stop with ASSERT_FALSE(key.empty()).
  EXPECT_TRUE(attempt);
  if (!attempt) return {};
  EXPECT_TRUE(attempt->saved) << attempt->saved.error();
  return attempt->saved ? attempt->key : std::string();
}

// A trust list on disk, as setup loads it, behind its lock as the agent holds it.
Guarded<TrustStore> saved_store(const std::filesystem::path& path, std::vector<KnownDevice> devices) {
  // The store is saved first, then loaded back, so the guarded store is in the state a fresh load
  // gives rather than the hand-built one.
  TrustStore store{path, std::move(devices)};
  EXPECT_TRUE(save_known_devices(store));
  return Guarded<TrustStore>(load_known_devices(path));
}

TEST(TrustDevice, ReplacesEarlierEntriesWithNewKeyAtTheEnd) {
  TestFolder dir;
  // p1 appears twice; both entries are replaced by a single one at the end.
  TrustStore store{dir / "known_devices.json", {{"p1", "Old", "old-key"}, {"p2", "Two", "k2"}, {"p1", "Dup", "k3"}}};
  const std::string key = saved_key(trust_device(store, "p1", "Pixel"));
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key.size(), 64u);
  const std::vector<KnownDevice> expected{{"p2", "Two", "k2"}, {"p1", "Pixel", key}};
  EXPECT_EQ(store.devices, expected);
  EXPECT_EQ(load_known_devices(store.path).devices, expected);

  // Trusting again issues a different key and still leaves only one p1 entry.
  const std::string again = saved_key(trust_device(store, "p1", "Pixel"));
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again, key);
  EXPECT_EQ(store.devices.back().trust_key, again);
  EXPECT_EQ(store.devices.size(), 2u);
}

// A phone is trusted only once its key is on the disk: when the list can't be saved, the
// attempt says so, and the list, in memory and on the disk, is as it was (the phone keeps
// its earlier entry), with or without a file written ahead for it.
TEST(TrustDevice, AListThatCannotBeSavedIsTakenBack) {
  // Runs once with a plain trust and once with a preparation whose temporary file was deleted, so
  // both paths have to write and both fail.
  for (const bool written_ahead : {false, true}) {
    SCOPED_TRACE(written_ahead);
    TestFolder dir;
    const auto path = dir / "known_devices.json";
    const std::vector<KnownDevice> before{{"p1", "Old", "old-key"}, {"p2", "Two", "k2"}};
    Guarded<TrustStore> store = saved_store(path, before);
    std::optional<PreparedTrust> prepared;
    if (written_ahead) {
      prepared = prepare_trust(store, "p1", "Pixel");
      for (const std::string& name : temporaries(dir)) std::filesystem::remove(dir / name);
    }
    // A directory at the temporary path makes every save's write fail.
    std::filesystem::create_directory(temporary_path_for(path));  // no save can go through

    Result<TrustAttempt> attempt = prepared ? trust_device(*store.lock(), "p1", "Pixel", std::move(*prepared))
                                            : trust_device(*store.lock(), "p1", "Pixel");
    ASSERT_TRUE(attempt);
    ASSERT_FALSE(attempt->saved);
    EXPECT_TRUE(attempt->saved.error().starts_with("Could not save ")) << attempt->saved.error();
    EXPECT_EQ(store.lock()->devices, before);
    EXPECT_FALSE(store.lock()->unsaved) << "memory and disk agree again";
    EXPECT_EQ(load_known_devices(path).devices, before);
  }
}

TEST(RefreshDeviceName, WritesOnlyWhenTheNameChanges) {
  TestFolder dir;
  TrustStore store{dir / "known_devices.json", {{"p1", "Pixel", "k1"}, {"p2", "Two", "k2"}, {"p1", "Dup", "k3"}}};
  // The same name, then an id that differs only in case, count as no change, so nothing is written
  // and no file appears.
  refresh_device_name(store, "p1", "Pixel");
  refresh_device_name(store, "P1", "Other");
  EXPECT_TRUE(dir.names().empty());  // nothing written

  refresh_device_name(store, "p1", "Pixel 8");
  // Only the first p1 entry takes the new name; the duplicate keeps Dup.
  const std::vector<KnownDevice> expected{{"p1", "Pixel 8", "k1"}, {"p2", "Two", "k2"}, {"p1", "Dup", "k3"}};
  EXPECT_EQ(store.devices, expected);
  EXPECT_EQ(load_known_devices(store.path).devices, expected);
}

TEST(PreparedTrust, TheListIsOnDiskBeforeTheAllowAndTheAllowOnlyRenamesIt) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  const std::vector<KnownDevice> before{{"p1", "Old", "old-key"}, {"p2", "Two", "k2"}};
  Guarded<TrustStore> store = saved_store(path, before);

  PreparedTrust prepared = prepare_trust(store, "p1", "Pixel");
  ASSERT_EQ(prepared.device.trust_key.size(), 64u);
  const std::vector<KnownDevice> after{{"p2", "Two", "k2"}, {"p1", "Pixel", prepared.device.trust_key}};
  EXPECT_EQ(load_known_devices(path).devices, before) << "nothing is decided yet";
  // The prepared file already holds the old list without p1, plus p1 with the new key.
  const std::vector<std::string> written = temporaries(dir);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(load_known_devices(dir / written[0]).devices, after);

  const std::string key = saved_key(trust_device(*store.lock(), "p1", "Pixel", std::move(prepared)));
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key, after.back().trust_key);
  EXPECT_EQ(store.lock()->devices, after);
  EXPECT_EQ(load_known_devices(path).devices, after);
  // The prepared file was renamed onto the list, so it is the only file left.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"known_devices.json"});
}

// A named change made to the list between preparing and allowing; PrintTo and the name generator
// use the name, so each case reads by it.
struct ChangeMeanwhile {
  const char* name;
  std::function<void(Guarded<TrustStore>&)> change;
};
void PrintTo(const ChangeMeanwhile& c, std::ostream* os) { *os << c.name; }

class PreparedTrustAfterAChange : public ::testing::TestWithParam<ChangeMeanwhile> {};

// Whatever changed the list between the prompt and the Allow is neither lost from the file
// nor from memory: the Allow's list is the list as changed, plus the phone.
TEST_P(PreparedTrustAfterAChange, KeepsTheChange) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  Guarded<TrustStore> store = saved_store(path, {{"p2", "Two", "k2"}, {"p3", "Three", "k3"}});
  PreparedTrust prepared = prepare_trust(store, "p1", "Pixel");
  const std::string prepared_key = prepared.device.trust_key;

  GetParam().change(store);
  // The expected list is the store after the change, with p1 put in using the prepared key.
  TrustStore expected = *store.lock();
  put_known_device(expected, {"p1", "Pixel", prepared_key});

  const std::string key = saved_key(trust_device(*store.lock(), "p1", "Pixel", std::move(prepared)));
  ASSERT_FALSE(key.empty());
  // The prepared key is kept even though the file written ahead no longer matches the list.
  EXPECT_EQ(key, prepared_key);
  EXPECT_EQ(store.lock()->devices, expected.devices);
  EXPECT_EQ(load_known_devices(path).devices, expected.devices);
  // No temporary file is left behind, neither the prepared one nor any made by the change.
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Changes, PreparedTrustAfterAChange, ::testing::Values(
    ChangeMeanwhile{"another_phone_trusted",
                    [](Guarded<TrustStore>& s) {
                      EXPECT_FALSE(saved_key(trust_device(*s.lock(), "p4", "Four")).empty());
                    }},
    ChangeMeanwhile{"a_phone_forgotten",
                    [](Guarded<TrustStore>& s) {
                      auto store = s.lock();
                      remove_known_device(*store, "p2");
                      ASSERT_TRUE(save_known_devices(*store));
                    }},
    ChangeMeanwhile{"a_name_refreshed",
                    [](Guarded<TrustStore>& s) { refresh_device_name(*s.lock(), "p3", "Three renamed"); }},
    ChangeMeanwhile{"the_same_phone_paired_by_token",
                    [](Guarded<TrustStore>& s) {
                      // p1 is now trusted with another key; the Allow still replaces that entry
                      // with the prepared key, as the expected list says.
                      EXPECT_FALSE(saved_key(trust_device(*s.lock(), "p1", "Pixel")).empty());
                    }},
    // Two prompts wait at once, both written from the same list; the other is allowed first.
    ChangeMeanwhile{"another_prompt_allowed_first",
                    [](Guarded<TrustStore>& s) {
                      // Both preparations start from the same list, and the later Allow must still
                      // keep p4.
                      PreparedTrust other = prepare_trust(s, "p4", "Four");
                      ASSERT_FALSE(saved_key(trust_device(*s.lock(), "p4", "Four", std::move(other))).empty());
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreparedTrust, GoesWithoutATraceWhenNotUsed) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  const std::vector<KnownDevice> before{{"p2", "Two", "k2"}};
  Guarded<TrustStore> store = saved_store(path, before);
  {
    // dropped removes its file when destroyed at the end of this block, while discard() removes
    // the other's file at once.
    PreparedTrust dropped = prepare_trust(store, "p1", "Pixel");
    PreparedTrust discarded = prepare_trust(store, "p3", "Three");
    ASSERT_EQ(temporaries(dir).size(), 2u);
    discarded.file.discard();
    EXPECT_EQ(temporaries(dir).size(), 1u);
  }
  // With neither preparation used, only the list remains, unchanged on disk and in memory.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"known_devices.json"});
  EXPECT_EQ(load_known_devices(path).devices, before);
  EXPECT_EQ(store.lock()->devices, before);
}

TEST(PreparedTrust, AllowStillSavesWhenThePreparedFileIsGone) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  Guarded<TrustStore> store = saved_store(path, {{"p2", "Two", "k2"}});
  PreparedTrust prepared = prepare_trust(store, "p1", "Pixel");
  // With the prepared file deleted, the Allow has to write the list itself.
  for (const std::string& name : temporaries(dir)) std::filesystem::remove(dir / name);

  const std::string key = saved_key(trust_device(*store.lock(), "p1", "Pixel", std::move(prepared)));
  ASSERT_FALSE(key.empty());
  const std::vector<KnownDevice> after{{"p2", "Two", "k2"}, {"p1", "Pixel", key}};
  EXPECT_EQ(load_known_devices(path).devices, after);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"known_devices.json"});
}

TEST(PreparedTrust, AFileThatFailedToLoadIsKeptAsideByTheAllow) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  write_bytes(path, "{broken");
  Guarded<TrustStore> store(load_known_devices(path));
  ASSERT_TRUE(store.lock()->load_failed);
  PreparedTrust prepared = prepare_trust(store, "p1", "Pixel");
  EXPECT_EQ(temporaries(dir), std::vector<std::string>{}) << "nothing may replace it before it is kept";

  // The Allow moves the broken file aside under an unreadable- name and saves a list holding only
  // p1.
  const std::string key = saved_key(trust_device(*store.lock(), "p1", "Pixel", std::move(prepared)));
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(load_known_devices(path).devices, (std::vector<KnownDevice>{{"p1", "Pixel", key}}));
  std::vector<std::string> kept;
  for (const std::string& name : dir.names())
    if (name.starts_with("known_devices.json.unreadable-")) kept.push_back(name);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_bytes(dir / kept[0]), "{broken");
}

TEST(PreparedTrust, APreparationForAnotherPhoneIsNotUsed) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  Guarded<TrustStore> store = saved_store(path, {});
  PreparedTrust prepared = prepare_trust(store, "p1", "Pixel");
  const std::string prepared_key = prepared.device.trust_key;

  // The name differs from the prepared one, so the preparation is not used: a fresh key is made
  // and its temporary file does not remain.
  const std::string key = saved_key(trust_device(*store.lock(), "p1", "Pixel 8", std::move(prepared)));
  ASSERT_FALSE(key.empty());
  EXPECT_NE(key, prepared_key);
  EXPECT_EQ(load_known_devices(path).devices, (std::vector<KnownDevice>{{"p1", "Pixel 8", key}}));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"known_devices.json"});
}

// Pairings through the prompt on two threads and name refreshes on a third, all at once, as
// phones on different network threads do: every pairing and the last name end up in memory
// and in the file.
TEST(PreparedTrust, ConcurrentPairingsAndChangesAllReachTheFile) {
  TestFolder dir;
  const auto path = dir / "known_devices.json";
  Guarded<TrustStore> store = saved_store(path, {{"base", "name 0", "k"}});
  // Twelve pairings per thread plus the base entry gives 25 devices; the renames run from 1 to 12,
  // so the last name is name 12.
  constexpr int kPairings = 12;
  auto pair = [&](const std::string& prefix) {
    for (int i = 0; i < kPairings; ++i) {
      const std::string id = prefix + std::to_string(i);
      PreparedTrust prepared = prepare_trust(store, id, "Phone");
      EXPECT_FALSE(saved_key(trust_device(*store.lock(), id, "Phone", std::move(prepared))).empty());
    }
  };
  std::thread a(pair, "a-");
  std::thread b(pair, "b-");
  std::thread renames([&] {
    // Each refresh holds the lock only for its own call, so pairings can interleave between
    // renames.
    for (int i = 1; i <= kPairings; ++i) refresh_device_name(*store.lock(), "base", "name " + std::to_string(i));
  });
  a.join();
  b.join();
  renames.join();

  const std::vector<KnownDevice> devices = store.lock()->devices;
  ASSERT_EQ(devices.size(), 1u + 2 * kPairings);
  EXPECT_EQ(devices.front(), (KnownDevice{"base", "name " + std::to_string(kPairings), "k"}));
  EXPECT_EQ(load_known_devices(path).devices, devices);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"known_devices.json"});
}

}  // namespace
}  // namespace quorvane

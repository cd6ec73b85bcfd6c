/*
 * Tests the cache that merges a scanned app list with the manual apps held in a lock-guarded
 * shared store, giving an AppCatalog. The fixture edits the store only under its lock and calls
 * touch after each edit. The tests expect get to hand back the same catalog pointer while neither
 * the scanned list nor the store has changed, and a new one after any touched edit. That catalog's
 * entries must equal merge_catalog run afresh. current returns the kept catalog only while it
 * still fits both inputs, and null otherwise. The threaded tests check that callers arriving
 * during one merge share its result.
 */
#include "system/catalog_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "system/manual_apps.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {
namespace {

using Apps = std::vector<AppEntry>;

// Each test gets its own empty store and a cache bound to it, so no catalog or change carries over
// between tests.
class CatalogCacheTest : public ::testing::Test {
 protected:
  Shared<ManualAppStore> store = make_shared_guarded(ManualAppStore{});
  // Declared after store on purpose: members are built in declaration order, so the store exists
  // when the cache is given it.
  CatalogCache cache{store};
  // The second name starts with a non-ASCII capital. The first path is respelled in another case
  // by the "same id as a scanned one" change below.
  const Apps scanned = {{"Editor", "C:\\Tools\\editor.exe"}, {"\u00c9diteur Pro", "C:\\Pro\\pro.exe"}};

  void add(std::string app_id, std::string name) {
    auto locked = store->lock();
    locked->apps.push_back(ManualApp{std::move(app_id), std::move(name), "manual", std::nullopt});
    // Every edit here ends with touch, as in change below; the icon_path case further down shows a
    // touched store makes the kept catalog stale even when no shown field differs.
    locked->touch();
  }

  // A change of the list in place, as the store's operations make one.
  void change(const std::function<void(std::vector<ManualApp>&)>& edit) {
    auto locked = store->lock();
    edit(locked->apps);
    locked->touch();
  }

  // What the catalog must be, made afresh the long way.
  Apps expected() {
    Apps manual;
    // Manual apps become entries of name then id, in store order, and go through the same
    // merge_catalog the cache is compared against.
    for (const ManualApp& app : store->lock()->apps) manual.push_back({app.name, app.app_id});
    return merge_catalog(scanned, manual);
  }
};

TEST_F(CatalogCacheTest, KeepsTheCatalogUntilTheManualAppsChange) {
  add("url:https://b.example", "Blog");
  const auto first = cache.get(scanned);
  EXPECT_EQ(first->entries(), expected());
  // Pointer equality, not entry equality: a second get with nothing changed must not build
  // anything.
  EXPECT_EQ(cache.get(scanned), first) << "unchanged inputs: the same catalog, not a new one";

  // Every kind of change the stores and the tests make in place is seen.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"added", [&] { add("C:\\alpha.exe", "alpha"); }},
      {"renamed", [&] { change([](auto& apps) { apps.back().name = "Alpha"; }); }},
      {"id respelled", [&] { change([](auto& apps) { apps.back().app_id = "C:\\ALPHA.exe"; }); }},
      {"same id as a scanned one", [&] { add("c:\\tools\\EDITOR.EXE", "Mine"); }},
      {"reordered", [&] { change([](auto& apps) { std::swap(apps.front(), apps.back()); }); }},
      {"removed", [&] { change([](auto& apps) { apps.pop_back(); }); }},
      {"emptied", [&] { change([](auto& apps) { apps.clear(); }); }},
  };
  // Each change is checked against the catalog just before it, so every kind of edit, including a
  // pure reorder, must yield a new pointer.
  auto previous = first;
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    const auto now = cache.get(scanned);
    EXPECT_NE(now, previous);
    EXPECT_EQ(now->entries(), expected());
    previous = now;
  }
  // A change of a field the catalog does not show makes no new catalog.
  add("C:\\z.exe", "Zed");
  const auto with_zed = cache.get(scanned);
  EXPECT_EQ(cache.current(scanned), with_zed);
  change([](auto& apps) { apps.back().icon_path = "C:\\z.ico"; });
  // The icon path is not shown in entries, yet the touched store makes current refuse the kept
  // catalog. get then rebuilds one with the same entries.
  EXPECT_EQ(cache.current(scanned), nullptr) << "a changed store: the kept catalog is not current";
  EXPECT_EQ(cache.get(scanned)->entries(), with_zed->entries());
  EXPECT_EQ(cache.current(scanned), cache.get(scanned));
}

// current only looks and never merges: it is null until some get has run, and it is tied to the
// scanned list it was built for.
TEST_F(CatalogCacheTest, NothingIsCurrentBeforeTheFirstMerge) {
  EXPECT_EQ(cache.current(scanned), nullptr);
  const auto made = cache.get(scanned);
  EXPECT_EQ(cache.current(scanned), made);
  const Apps other = {{"Other", "o"}};
  EXPECT_EQ(cache.current(other), nullptr) << "kept for another scanned list";
}

TEST_F(CatalogCacheTest, NamesAreLowerCasedBesideTheirEntries) {
  add("a", "\u0130stanbul MAPS");
  add("b", "\u03a3\u039f\u03a6\u0399\u0391");
  const auto catalog = cache.get(scanned);
  // One lower-cased end offset per entry. The names use non-ASCII capitals whose lower forms are
  // compared with text::unicode_lower byte for byte.
  ASSERT_EQ(catalog->lower_ends.size(), catalog->size());
  for (std::size_t i = 0; i < catalog->size(); ++i)
    EXPECT_EQ(catalog->lower_name(i), text::unicode_lower(catalog->entry(i).name));
}

TEST_F(CatalogCacheTest, AnotherScannedListMakesItsOwnCatalog) {
  add("m", "Manual");
  const Apps other = {{"Other", "o"}};
  // A scanned list other than the fixture's gets its own merge, and asking for the fixture's list
  // afterwards still gives the right entries.
  EXPECT_EQ(cache.get(other)->entries(), (Apps{{"Manual", "m"}, {"Other", "o"}}));
  EXPECT_EQ(cache.get(scanned)->entries(), expected());
}

// The pre-warm and a phone's first list_apps at once: the second waits for the first's merge
// and takes its catalog instead of merging the same list again.
TEST_F(CatalogCacheTest, CallersThatComeDuringAMergeWaitForIt) {
  // Twenty thousand manual apps make one merge slow enough for the six callers to overlap it.
  for (int i = 0; i < 20000; ++i) add("C:\\app" + std::to_string(i) + ".exe", "App " + std::to_string(i));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // A new app each round makes the kept catalog stale, so every round needs a fresh merge.
    add("C:\\round" + std::to_string(round) + ".exe", "Round");
    constexpr int kCallers = 6;
    // The latch lets all six threads go at once, so they reach get while one merge is still
    // running.
    std::latch start(kCallers);
    std::vector<std::shared_ptr<const AppCatalog>> got(kCallers);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
      callers.emplace_back([&, t] {
        start.arrive_and_wait();
        got[t] = cache.get(scanned);
      });
    }
    for (auto& caller : callers) caller.join();
    // Every caller got the first caller's pointer, so only one merge ran in that round.
    for (int t = 1; t < kCallers; ++t) EXPECT_EQ(got[t], got[0]) << "caller " << t << " merged again";
  }
}

TEST_F(CatalogCacheTest, ConcurrentCallersAllSeeTheCurrentCatalog) {
  for (int i = 0; i < 200; ++i) add("C:\\app" + std::to_string(i) + ".exe", "App " + std::to_string(i));
  const Apps want = expected();
  std::vector<std::thread> threads;
  // Counted atomically because four threads may each find a wrong catalog; the count is read only
  // after all have joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k)
        if (cache.get(scanned)->entries() != want) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quorvane

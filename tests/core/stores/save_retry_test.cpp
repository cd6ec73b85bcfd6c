// A store whose save failed is saved again by itself once its file can be written, with no
// further change by anyone; a retry that still fails is logged at most once a minute.

#include "core/stores/save_retry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/log_lines.hpp"
#include "core/test_folder.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Asks again until `done` holds or the deadline passes; whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::seconds deadline = 20s) {
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The agent's four stores, their files in one folder, behind their locks.
struct Stores {
  explicit Stores(const TestFolder& dir)
      : trust(make_shared_guarded(TrustStore{dir / "known_devices.json", {}})),
        blocked(make_shared_guarded(BlockList{dir / "blocked_devices.json", {}})),
        manual(make_shared_guarded(ManualAppStore{dir / "manual_apps.json", {}})),
        settings(make_shared_guarded(SettingsStore{dir / "settings.json"})) {}
  Shared<TrustStore> trust;
  Shared<BlockList> blocked;
  Shared<ManualAppStore> manual;
  Shared<SettingsStore> settings;
};

// No save of `file` can go through while a folder stands where its temporary file goes.
void obstruct(const std::filesystem::path& file) { std::filesystem::create_directory(temporary_path_for(file)); }
void clear(const std::filesystem::path& file) { std::filesystem::remove(temporary_path_for(file)); }

constexpr const char* kFiles[] = {"known_devices.json", "blocked_devices.json", "manual_apps.json", "settings.json"};

TEST(SaveRetry, SavesEveryStoreWhoseSaveFailedOnceItsFileCanBeWritten) {
  TestFolder dir;
  Stores stores(dir);
  for (const char* file : kFiles) obstruct(dir / file);
  // The start-up's first settings save failed before anything could retry it.
  {
    auto settings = stores.settings->lock();
    settings->autostart = false;
    EXPECT_FALSE(save_settings(*settings));
  }
  SaveRetry retry(stores.trust, stores.blocked, stores.manual, stores.settings, 10ms);
  {
    auto trust = stores.trust->lock();
    put_known_device(*trust, {"p1", "Pixel", std::string(64, 'a')});
    EXPECT_FALSE(save_known_devices(*trust));
  }
  EXPECT_FALSE(add_blocked(*stores.blocked->lock(), "p2", "Two"));
  EXPECT_FALSE(upsert_manual_app(*stores.manual->lock(), "C:\\A.exe", "A", std::nullopt));
  EXPECT_TRUE(stores.blocked->lock()->unsaved);

  for (const char* file : kFiles) clear(dir / file);
  EXPECT_TRUE(eventually([&] {
    return load_known_devices(dir / "known_devices.json").devices.size() == 1 &&
           load_blocked_devices(dir / "blocked_devices.json").devices.size() == 1 &&
           load_manual_apps(dir / "manual_apps.json").apps.size() == 1 &&
           !load_settings(dir / "settings.json").autostart;
  }));
  EXPECT_TRUE(eventually([&] {
    return !stores.trust->lock()->unsaved && !stores.blocked->lock()->unsaved &&
           !stores.manual->lock()->unsaved && !stores.settings->lock()->unsaved;
  }));
}

// Each retry that fails is counted by the trust list's generation (every save moves it):
// with a minute between warnings, none of many retries says so; with none, each does.
TEST(SaveRetry, ARetryThatStillFailsIsLoggedAtMostOncePerWarningInterval) {
  for (const auto warn_interval : {std::chrono::milliseconds(60s), std::chrono::milliseconds(0)}) {
    SCOPED_TRACE(warn_interval.count());
    TestFolder dir;
    Stores stores(dir);
    obstruct(dir / "known_devices.json");
    LogLines log;
    std::uint64_t failed_at = 0;
    {
      auto trust = stores.trust->lock();
      put_known_device(*trust, {"p1", "Pixel", "k"});
      EXPECT_FALSE(save_known_devices(*trust));
      failed_at = trust->generation;
    }
    ASSERT_EQ(log.count("Could not save"), 1u) << "the change's own failure";
    std::uint64_t retries = 0;
    {
      SaveRetry retry(stores.trust, stores.blocked, stores.manual, stores.settings, 1ms, warn_interval);
      EXPECT_TRUE(eventually([&] { return stores.trust->lock()->generation >= failed_at + 20; }));
    }  // stopped: the count is final
    retries = stores.trust->lock()->generation - failed_at;
    const std::size_t said = log.count("(still; tried again every 1 ms)");
    EXPECT_EQ(said, warn_interval.count() == 0 ? retries : 0u);
    EXPECT_EQ(log.count("Could not save"), 1u + said);
  }
}

TEST(SaveRetry, SaveNowWritesWhatIsUnsavedAtOnce) {
  TestFolder dir;
  Stores stores(dir);
  SaveRetry retry(stores.trust, stores.blocked, stores.manual, stores.settings, 1h);
  obstruct(dir / "blocked_devices.json");
  EXPECT_FALSE(add_blocked(*stores.blocked->lock(), "p2", "Two"));
  EXPECT_EQ(retry.save_now().size(), 1u) << "still obstructed";
  clear(dir / "blocked_devices.json");
  EXPECT_TRUE(retry.save_now().empty());
  EXPECT_EQ(load_blocked_devices(dir / "blocked_devices.json").devices.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "known_devices.json")) << "only unsaved stores are written";
}

}  // namespace
}  // namespace quorvane

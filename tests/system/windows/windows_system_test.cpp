/*
 * Tests WindowsSystem::app_library with a counting scanner and a shared manual-app store:
 * constructing scans nothing, the first call scans once even with concurrent callers, manual apps
 * are reread on every call, and each call returns its own list.
 */
#include "system/windows/windows_system.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "system/manual_apps.hpp"

namespace quorvane::windows {
namespace {

class WindowsSystemTest : public ::testing::Test {
 protected:
  Shared<ManualAppStore> store = make_shared_guarded(ManualAppStore{});
  std::atomic<int> scans{0};
  std::vector<AppEntry> scanned{{"Editor", "C:\\Apps\\editor.exe"}, {"Zed", "C:\\Apps\\zed.exe"}};

  // The lambda captures this, so the fixture must outlive any WindowsSystem holding it; the delay
  // keeps a scan running while other callers arrive.
  WindowsSystem::Scanner counting_scanner(std::chrono::milliseconds delay = {}) {
    return [this, delay] {
      ++scans;
      std::this_thread::sleep_for(delay);
      return scanned;
    };
  }
  void add_manual(std::string app_id, std::string name) {
    auto locked = store->lock();
    locked->apps.push_back(ManualApp{std::move(app_id), std::move(name), "manual", std::nullopt});
    locked->touch();
  }
};

TEST_F(WindowsSystemTest, ConstructionScansNothing) {
  WindowsSystem system(store, counting_scanner());
  EXPECT_EQ(scans, 0);
  EXPECT_EQ(system.app_library(), scanned);
  EXPECT_EQ(system.app_library(), scanned);
  EXPECT_EQ(scans, 1);
}

TEST_F(WindowsSystemTest, ConcurrentCallersWaitForTheOneScan) {
  // The 200 ms delay keeps the first scan open while the other five threads call, so a count of 1
  // shows they waited for it instead of scanning themselves.
  WindowsSystem system(store, counting_scanner(std::chrono::milliseconds(200)));
  std::vector<std::vector<AppEntry>> results(6);
  std::vector<std::thread> callers;
  for (auto& result : results) callers.emplace_back([&system, &result] { result = system.app_library(); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(scans, 1);
  for (const auto& result : results) EXPECT_EQ(result, scanned);
}

TEST_F(WindowsSystemTest, ManualAppsAreReadAtEveryCallAndLoseToScannedIds) {
  WindowsSystem system(store, counting_scanner());
  EXPECT_EQ(system.app_library(), scanned);
  add_manual("C:\\APPS\\EDITOR.EXE", "My editor");
  add_manual("url:https://example.org", "alpha site");
  // The first manual id matches a scanned one ignoring case and is dropped; alpha site comes
  // first, which a plain byte order would not give, since lowercase letters follow uppercase ones.
  EXPECT_EQ(system.app_library(), (std::vector<AppEntry>{{"alpha site", "url:https://example.org"},
                                                         {"Editor", "C:\\Apps\\editor.exe"},
                                                         {"Zed", "C:\\Apps\\zed.exe"}}));
  {
    auto locked = store->lock();
    locked->apps.clear();
    locked->touch();
  }
  EXPECT_EQ(system.app_library(), scanned);
  // The manual changes caused no second scan.
  EXPECT_EQ(scans, 1);
}

TEST_F(WindowsSystemTest, EachCallGetsItsOwnList) {
  WindowsSystem system(store, counting_scanner());
  auto first = system.app_library();
  first.clear();
  EXPECT_EQ(system.app_library(), scanned);
}

}  // namespace
}  // namespace quorvane::windows

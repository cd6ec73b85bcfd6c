/*
 * Builds test versions of the system layer when environment flags ask for them. ForwardingSystem
 * passes every operation to the real layer. SlowSystem overrides only app_catalog, blocking it
 * until a release file exists and counting waiting callers in a shared atomic. FaultySystem
 * overrides only launch_app, which throws. Each factory returns a SystemStandIn whose maker wraps
 * the layer from make_windows_system. The slow one also carries a now-playing function that
 * reports the shared count as its title.
 */
#include "shell/console/slow_system.hpp"

#include "base/log.hpp"
#include "system/app_catalog.hpp"
#include "system/entry_points.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The real system layer's operations, for a test system to change one of them.
class ForwardingSystem : public SystemOps {
 public:
  explicit ForwardingSystem(std::shared_ptr<SystemOps> real) : real_(std::move(real)) {}

  std::shared_ptr<const AppCatalog> app_catalog() override { return real_->app_catalog(); }
  // Not a phone's list_apps: never held.
  std::size_t prewarm(const std::function<void(const AppCatalog&)>& catalog_made) override {
    return real_->prewarm(catalog_made);
  }
  Result<bool> launch_app(std::string_view target) override { return real_->launch_app(target); }
  std::vector<AppEntry> app_library() override { return real_->app_library(); }
  std::optional<std::vector<std::uint8_t>> app_icon_png(std::string_view app_id) override {
    return real_->app_icon_png(app_id);
  }
  std::vector<OpenApp> open_apps() override { return real_->open_apps(); }
  Result<void> press_media_key(SystemAction action) override { return real_->press_media_key(action); }
  Result<void> power_action(SystemAction action) override { return real_->power_action(action); }

 protected:
  // Every call without an override goes here; derived layers reach it directly.
  std::shared_ptr<SystemOps> real_;
};

class SlowSystem : public ForwardingSystem {
 public:
  SlowSystem(std::shared_ptr<SystemOps> real, std::filesystem::path release,
             std::shared_ptr<std::atomic<int>> held)
      : ForwardingSystem(std::move(real)), release_(std::move(release)), held_(std::move(held)) {}

  std::shared_ptr<const AppCatalog> app_catalog() override {
    // The count rises before the wait and falls after it, so it reads how many calls are waiting
    // right now, across all layers that share this counter.
    held_->fetch_add(1);
    log::info(log::kApp, "test system: list_apps held");
    // Bounded at 60 s so that a test that never makes the file doesn't block forever; after that
    // the real catalog is returned anyway.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // The error_code overload keeps exists from throwing; an error counts as "not there yet".
    std::error_code ec;
    // Polled every 20 ms: a release file made while a call waits frees it within about 20 ms.
    while (!std::filesystem::exists(release_, ec) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(20ms);
    held_->fetch_sub(1);
    return real_->app_catalog();
  }

 private:
  std::filesystem::path release_;
  std::shared_ptr<std::atomic<int>> held_;
};

class FaultySystem : public ForwardingSystem {
 public:
  using ForwardingSystem::ForwardingSystem;
  Result<bool> launch_app(std::string_view) override { throw std::runtime_error("test system: launch failed"); }
};

}  // namespace

std::optional<SystemStandIn> faulty_system_from_environment() {
  const char* flag = std::getenv("QUORVANE_TEST_FAULTY_SYSTEM");
  // Only the exact text "1" enables it; "true" or "0" leave the real layer.
  if (flag == nullptr || std::string_view(flag) != "1") return std::nullopt;
  log::warn(log::kApp, "test system: every launch throws");
  // The second member is left default-constructed; only the layer's launch changes.
  return SystemStandIn{[](const Shared<ManualAppStore>& manual_apps) -> std::shared_ptr<SystemOps> {
                         return std::make_shared<FaultySystem>(make_windows_system(manual_apps));
                       },
                       {}};
}

std::optional<SystemStandIn> slow_system_from_environment(const std::optional<std::filesystem::path>& data_folder) {
  const char* flag = std::getenv("QUORVANE_TEST_SLOW_SYSTEM");
  // Without a data folder there is no place to look for the release file, so the slow layer stays
  // off.
  if (flag == nullptr || std::string_view(flag) != "1" || !data_folder) return std::nullopt;
  // One counter shared by every layer this maker builds and by the now-playing function.
  auto held = std::make_shared<std::atomic<int>>(0);
  const std::filesystem::path release = *data_folder / "release-list-apps";
  log::warn(log::kApp, "test system: list_apps is held until {} exists", release.filename().string());
  return SystemStandIn{
      [held, release](const Shared<ManualAppStore>& manual_apps) -> std::shared_ptr<SystemOps> {
        return std::make_shared<SlowSystem>(make_windows_system(manual_apps), release, held);
      },
      [held] {
        NowPlaying record;
        record.available = true;
        record.has_session = true;
        // Example: with two calls waiting, the title reads "2 list_apps held".
        record.title = std::to_string(held->load()) + " list_apps held";
        return record;
      }};
}

}  // namespace quorvane

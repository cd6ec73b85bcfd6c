#pragma once
// The Windows system object of one server run: the catalog (scanned once, joined with the
// manual applications, and kept until they change), the icon cache, and the other
// operations, which it hands to the free functions of operations.hpp.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "system/catalog_cache.hpp"
#include "system/system_ops.hpp"
#include "system/windows/icon_cache.hpp"

namespace quorvane {
struct ManualAppStore;
}

namespace quorvane::windows {

// A value computed once, by the first caller; callers that come meanwhile wait for it.
// The value never changes afterwards.
template <class T>
class OnceCell {
 public:
  template <class Init>
  const T& get_or_init(Init&& init) {
    if (const T* value = get_if_ready()) return *value;
    std::lock_guard lock(mutex_);
    if (!value_) {
      value_.emplace(init());
      ready_.store(true, std::memory_order_release);
    }
    return *value_;
  }

  // The value once it is made; none while it is not (never waits).
  const T* get_if_ready() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  std::atomic<bool> ready_{false};
};

class WindowsSystem final : public SystemOps {
 public:
  // The installed-application scan; replaced only by tests.
  using Scanner = std::function<std::vector<AppEntry>()>;

  // Scans nothing: the first app_library call does.
  explicit WindowsSystem(Shared<ManualAppStore> manual_apps, Scanner scanner = {});

  Result<bool> launch_app(std::string_view target) override;
  std::vector<AppEntry> app_library() override;
  std::shared_ptr<const AppCatalog> app_catalog() override;
  std::shared_ptr<const AppCatalog> ready_app_catalog() override;
  std::optional<std::vector<std::uint8_t>> app_icon_png(std::string_view app_id) override;
  std::vector<OpenApp> open_apps() override;
  Result<void> press_media_key(SystemAction action) override;
  Result<void> power_action(SystemAction action) override;

 private:
  // The cell's initializer: the one scan of this object.
  std::vector<AppEntry> init_app_library_cell();

  Shared<ManualAppStore> manual_apps_;
  OnceCell<std::vector<AppEntry>> app_library_cell_;
  CatalogCache catalog_;
  IconCache icon_cache_;
  Scanner scanner_;
};

}  // namespace quorvane::windows

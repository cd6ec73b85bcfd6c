#pragma once
// The icons of one server run: application id with ASCII letters lower-cased → PNG bytes,
// or none when no icon could be made. Entries are never removed. Safe from any thread;
// the lock is held only inside each call.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane::windows {

class IconCache {
 public:
  using Icon = std::optional<std::vector<std::uint8_t>>;

  // The stored answer for `key` (itself possibly none), or nothing when none is stored.
  std::optional<Icon> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  // Stores `icon` under `key`, replacing what another thread may have stored meanwhile.
  void insert(const std::string& key, Icon icon) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(icon));
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, Icon> entries_;
};

}  // namespace quorvane::windows

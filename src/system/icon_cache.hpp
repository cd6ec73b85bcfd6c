#pragma once
// The icons of one system object: every answer, an icon or none, kept for the life of the
// object. The key is the application id with ASCII A-Z folded; no eviction. Thread-safe:
// the mutex is held only for a look-up or an insert.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

using IconBytes = std::optional<std::vector<std::uint8_t>>;

class IconCache {
 public:
  // The remembered answer for this key, if any (a remembered none is a present nullopt).
  std::optional<IconBytes> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  // Replaces whatever another caller stored meanwhile.
  void insert(const std::string& key, IconBytes value) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(value));
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, IconBytes> entries_;
};

}  // namespace quorvane

/*
 * Each override appends its argument to a matching public vector and returns a preset public
 * field. A test fills apps, icons and the results first, then reads launched, icon_requests,
 * media_keys and power_actions.
 */
#pragma once
// A SystemOps whose answers a test sets up and whose calls it can read back.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "system/system_ops.hpp"

namespace quorvane::testing {

class FakeSystemOps : public SystemOps {
 public:
  std::vector<AppEntry> apps;
  std::map<std::string, std::vector<std::uint8_t>> icons;
  // Starts false, so a launch reports false unless a test sets it.
  Result<bool> launch_result = false;
  Result<void> media_result;
  Result<void> power_result;

  std::vector<std::string> launched;
  std::vector<std::string> icon_requests;
  std::vector<SystemAction> media_keys;
  std::vector<SystemAction> power_actions;

  Result<bool> launch_app(std::string_view target) override {
    launched.emplace_back(target);
    return launch_result;
  }
  std::vector<AppEntry> app_library() override { return apps; }
  // The id is recorded even when no icon is stored for it; an unknown id gives nullopt.
  std::optional<std::vector<std::uint8_t>> app_icon_png(std::string_view app_id) override {
    icon_requests.emplace_back(app_id);
    const auto it = icons.find(std::string(app_id));
    if (it == icons.end()) return std::nullopt;
    return it->second;
  }
  // Always empty here; a subclass that needs windows overrides this.
  std::vector<OpenApp> open_apps() override { return {}; }
  Result<void> press_media_key(SystemAction action) override {
    media_keys.push_back(action);
    return media_result;
  }
  Result<void> power_action(SystemAction action) override {
    power_actions.push_back(action);
    return power_result;
  }
};

}  // namespace quorvane::testing

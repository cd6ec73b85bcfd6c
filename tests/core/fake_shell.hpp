#pragma once
// A Shell that records what the core asks of it: events, dialog requests, registration
// changes. Tasks posted to the main thread wait until the test runs them.

#include "core/shell.hpp"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

class FakeShell final : public Shell {
 public:
  struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
  };

  bool emit(std::string_view event, std::string payload_json) override {
    if (event == throw_on_event) throw std::runtime_error("test shell: " + std::string(event) + " failed");
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
    return true;
  }
  std::optional<WindowState> main_window_state() override { return std::nullopt; }
  Result<void> show_toast(std::string_view, std::string_view) override { return {}; }
  void show_main_window() override { ++windows_shown; }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  void pick_file(FileDialog dialog, FilePicked on_picked) override {
    dialogs.push_back(std::move(dialog));
    pending_pick_ = std::move(on_picked);
  }
  Result<bool> autostart_enabled() override {
    ++autostart_queries;
    if (query_error) return Error{*query_error};
    return autostart;
  }
  Result<void> enable_autostart() override { return change(true); }
  Result<void> disable_autostart() override { return change(false); }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Emitting this event throws (set before the core can emit it).
  std::string throw_on_event;

  // The registration as the fake keeps it, and what it was asked to do.
  bool autostart = false;
  std::optional<std::string> change_error;  // every enable/disable fails with it
  std::optional<std::string> query_error;
  std::vector<bool> changes;  // true = enable, in call order
  int autostart_queries = 0;
  int windows_shown = 0;

  std::vector<FileDialog> dialogs;

  // Answers the open dialog as the user would. Like a real shell, the fake lets go of the
  // callback once it has called it: the callback holds the shell, and a shell that kept it
  // would keep itself alive.
  void answer_pick(std::optional<std::filesystem::path> picked) {
    FilePicked on_picked = std::exchange(pending_pick_, nullptr);
    if (on_picked) on_picked(std::move(picked));
  }

 private:
  Result<void> change(bool enabled) {
    changes.push_back(enabled);
    if (change_error) return Error{*change_error};
    autostart = enabled;
    return {};
  }

  FilePicked pending_pick_;
  std::mutex mutex_;
  std::vector<Event> events_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace quorvane::testing

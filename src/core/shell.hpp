#pragma once
// The core's view of the desktop shell (the "application handle"): the window shell, the
// console host and test fakes implement it. The core never touches a UI toolkit itself.

#include "base/result.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers a window event to the page. `payload_json` is compact JSON ("null" for none).
  // Called from any thread, with no lock of the agent held; posts and never waits.
  // False when the event could not be delivered (every emitter ignores that).
  virtual bool emit(std::string_view event, std::string payload_json) = 0;

  // The main window's state for the pairing toast; each query may fail (none). No window
  // at all gives none. Called on a runtime worker: implementations ask the UI thread.
  struct WindowState {
    std::optional<bool> visible;
    std::optional<bool> minimized;
    std::optional<bool> focused;
  };
  virtual std::optional<WindowState> main_window_state() = 0;

  // Shows a desktop toast whose click brings the main window forward. The error text when
  // it could not be shown.
  virtual Result<void> show_toast(std::string_view title, std::string_view text) = 0;

  // Shows, unminimises and focuses the main window and forces it to the foreground.
  // Main thread only; never fails; does nothing when there is no main window.
  virtual void show_main_window() = 0;

  // Runs `task` on the main thread later. Any thread; never waits, so a worker that holds
  // up the main thread (listen on launch) can still post.
  virtual void post_to_main(std::function<void()> task) = 0;

  // A file-open dialog that picks one file, with one filter.
  struct FileDialog {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;  // without the dot, matched in any letter case
  };
  // The chosen file, or none when the dialog was cancelled.
  using FilePicked = std::function<void(std::optional<std::filesystem::path>)>;
  // Called on the main thread; returns at once. The dialog shows after the caller has
  // returned, and `on_picked` is called exactly once, on a thread other than the main one.
  virtual void pick_file(FileDialog dialog, FilePicked on_picked) = 0;

  // The sign-in registration, which starts the agent with "--autostart" when the user signs
  // in. Main thread. Each answers the system's error text when it fails.
  virtual Result<bool> autostart_enabled() = 0;
  virtual Result<void> enable_autostart() = 0;
  virtual Result<void> disable_autostart() = 0;
};

using AppHandle = std::shared_ptr<Shell>;

}  // namespace quorvane

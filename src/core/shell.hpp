#pragma once
// The core's view of the desktop shell (the "application handle"): the window shell, the
// console host and test fakes implement it. The core never touches a UI toolkit itself.

#include "base/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};

using AppHandle = std::shared_ptr<Shell>;

}  // namespace quorvane

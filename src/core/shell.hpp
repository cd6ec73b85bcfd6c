#pragma once
// The core's view of the desktop shell (the "application handle"): the window shell, the
// console host and test fakes implement it. The core never touches a UI toolkit itself.

#include <memory>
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
};

using AppHandle = std::shared_ptr<Shell>;

}  // namespace quorvane

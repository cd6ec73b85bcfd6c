#pragma once
// The console host's shell: window events become JSON lines on stdout. It has no window
// and no toasts; its file dialog and sign-in registration are stand-ins that tests steer
// through the environment:
//   QUORVANE_CONSOLE_PICK             the file the dialog "picks" (unset: the user cancels)
//   QUORVANE_CONSOLE_AUTOSTART_ERROR  the error text of every registration change (unset:
//                                     changes succeed and are kept in memory)

#include "core/shell.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace quorvane {

class ConsoleShell final : public Shell {
 public:
  ConsoleShell();

  bool emit(std::string_view event, std::string payload_json) override;
  std::optional<WindowState> main_window_state() override { return std::nullopt; }
  Result<void> show_toast(std::string_view, std::string_view) override { return {}; }
  void show_main_window() override {}
  // The console's "main thread" is whichever thread answers; lines are written under a lock.
  void post_to_main(std::function<void()> task) override { task(); }
  void pick_file(FileDialog dialog, FilePicked on_picked) override;
  Result<bool> autostart_enabled() override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;

  // Writes one line to stdout; lines from several threads never interleave.
  void write_line(const std::string& line);

 private:
  Result<void> change_autostart(bool enabled);

  std::mutex out_mutex_;
  std::optional<std::string> picked_file_;
  std::optional<std::string> autostart_error_;
  bool autostart_ = false;
};

}  // namespace quorvane

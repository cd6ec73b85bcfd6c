#pragma once
// The console host's shell: window events become JSON lines on stdout.

#include "core/shell.hpp"

#include <mutex>
#include <string>

namespace quorvane {

class ConsoleShell final : public Shell {
 public:
  bool emit(std::string_view event, std::string payload_json) override;
  // No window and no toasts: the console only prints.
  std::optional<WindowState> main_window_state() override { return std::nullopt; }
  Result<void> show_toast(std::string_view, std::string_view) override { return {}; }

  // Writes one line to stdout; lines from several threads never interleave.
  void write_line(const std::string& line);

 private:
  std::mutex out_mutex_;
};

}  // namespace quorvane

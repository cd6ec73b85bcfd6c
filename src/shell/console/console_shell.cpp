#include "shell/console/console_shell.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace quorvane {

bool ConsoleShell::emit(std::string_view event, std::string payload_json) {
  // The payload is already compact JSON in its own key order: spliced in, not re-parsed.
  write_line("{\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload_json + "}");
  return true;
}

void ConsoleShell::write_line(const std::string& line) {
  std::lock_guard lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvane

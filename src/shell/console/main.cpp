// quorvane-agent-console: the agent core with its window replaced by JSON lines.
// stdin:  {"id": <any>, "cmd": "<page command>", "args": {...}}   one object a line
// stdout: {"id": <same>, "ok": true, "value": <answer>} | {"id": <same>, "ok": false, "error": "<text>"}
//         {"event": "<name>", "payload": <payload or null>}
// Logs go to stderr; the end of stdin ends the process with code 0.
// Option: --workers N sets the number of network worker threads (default: one per core, 2 to
// 4), so that the benchmark can give the agent and its comparison server the same number.

#include "base/log.hpp"
#include "core/server.hpp"
#include "shell/console/console_shell.hpp"
#include "shell/data_folder.hpp"
#include "shell/page_commands.hpp"
#include "shell/setup.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace quorvane;

void install_stderr_sink() {
  log::set_sink(
      [](log::Level level, std::string_view target, std::string_view message) {
        std::string line = std::string(log::level_name(level)) + " " + std::string(target) + ": " +
                           std::string(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      },
      log::Level::Info);
}

std::string answer_line(const nlohmann::json& id, const Result<std::string>& result) {
  std::string id_text = id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (result) return "{\"id\":" + id_text + ",\"ok\":true,\"value\":" + *result + "}";
  nlohmann::ordered_json j;
  j["id"] = id;
  j["ok"] = false;
  j["error"] = result.error();
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void handle_line(PageContext& page, ConsoleShell& shell, const std::string& line) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    shell.write_line(answer_line(nullptr, Error{std::string("Invalid command line: ") + e.what()}));
    return;
  }
  if (!request.is_object()) {
    shell.write_line(answer_line(nullptr, Error{"Invalid command line: not a JSON object."}));
    return;
  }
  const nlohmann::json id = request.contains("id") ? request["id"] : nlohmann::json();
  if (!request.contains("cmd") || !request["cmd"].is_string()) {
    shell.write_line(answer_line(id, Error{"Invalid command line: \"cmd\" must be a string."}));
    return;
  }
  const nlohmann::json args = request.contains("args") ? request["args"] : nlohmann::json::object();
  shell.write_line(answer_line(id, run_page_command(page, request["cmd"].get<std::string>(), args)));
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  install_stderr_sink();
  auto shell = std::make_shared<ConsoleShell>();
  auto state = load_agent_state(data_folder());
  std::size_t workers = rt::Runtime::default_workers();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--workers") workers = std::clamp<std::size_t>(std::strtoul(argv[++i], nullptr, 10), 1, 64);
  }
  rt::Runtime runtime(workers);
  PageContext page{shell, *state, runtime};

  bool auto_listen;
  {
    auto settings = state->settings->lock();
    auto_listen = settings->auto_listen;
  }
  if (auto_listen) {
    if (auto started = start_server(shell, *state, runtime); !started)
      log::error(log::kApp, "listen on launch failed: {}", started.error());
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    handle_line(page, *shell, line);
  }
  std::fflush(stdout);
  // Threads of the runtime and of the detached helpers may still be mid-task; the process
  // ends here without unwinding them.
  std::_Exit(0);
}

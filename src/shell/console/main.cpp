// quorvane-agent-console: the agent core with its window replaced by JSON lines.
// stdin:  {"id": <any>, "cmd": "<page command>", "args": {...}}   one object a line
// stdout: {"id": <same>, "ok": true, "value": <answer>} | {"id": <same>, "ok": false, "error": "<text>"}
//         {"event": "<name>", "payload": <payload or null>}
// Logs go to stderr; the end of stdin ends the process with code 0. Start-up runs the
// same steps as the window shells (no tray; "--autostart" only keeps the absent window hidden).
// "--workers N" sets the number of network worker threads (default: one per core, 2 to 4), so
// that the benchmark can give the agent and its comparison server the same number.
// QUORVANE_TEST_SLOW_SYSTEM=1 gives the tests a slow system layer, QUORVANE_TEST_FAULTY_SYSTEM=1
// one whose launch throws (slow_system.hpp).

#include "runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/console/console_shell.hpp"
#include "shell/console/slow_system.hpp"
#include "shell/data_folder.hpp"
#include "shell/setup.hpp"
#include "shell/stderr_log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using namespace quorvane;

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  install_stderr_log();
  auto shell = std::make_shared<ConsoleShell>();
  const std::vector<std::string_view> args(argv, argv + argc);
  std::size_t workers = rt::Runtime::default_workers();
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--workers") workers = std::clamp<std::size_t>(std::strtoul(argv[i + 1], nullptr, 10), 1, 64);
  }
  rt::Runtime runtime(workers);
  const auto folder = data_folder();
  auto test_system = slow_system_from_environment(folder);
  if (!test_system) test_system = faulty_system_from_environment();
  auto state = setup_agent(shell, runtime,
                           StartupOptions{folder, launched_by_autostart(args), {}, test_system});
  if (!state) return 1;  // only a tray can fail, and the console has none
  PageContext page{shell, state->get(), &runtime};

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    handle_page_message(page, line, [shell](std::string answer) { shell->write_line(answer); });
  }
  // A change whose save failed gets its last try (the retries end with the process).
  (void)(*state)->save_retry.save_now();
  std::fflush(stdout);
  // Threads of the runtime and of the detached helpers may still be mid-task; the process
  // ends here without unwinding them.
  std::_Exit(0);
}

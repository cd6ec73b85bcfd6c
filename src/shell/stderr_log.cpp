/*
 * Installs a log sink that writes each message as one line to stderr and drops anything below
 * Info.
 */
#include "shell/stderr_log.hpp"

#include "base/log.hpp"

#include <cstdio>
#include <string>

namespace quorvane {

void install_stderr_log() {
  log::set_sink(
      [](log::Level level, std::string_view target, std::string_view message) {
        // The line is assembled first so that it reaches stderr in a single write.
        std::string line = std::string(log::level_name(level)) + " " + std::string(target) + ": " +
                           std::string(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      },
      log::Level::Info);
}

}  // namespace quorvane

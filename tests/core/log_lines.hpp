#pragma once
// The log lines written while it lives, from any thread (a store's retry thread included).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace quorvane {

class LogLines {
 public:
  LogLines() {
    log::set_sink([this](log::Level, std::string_view, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { log::set_sink({}); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // How many lines hold `part`.
  std::size_t count(std::string_view part) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quorvane

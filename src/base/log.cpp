#include "base/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace quorvane::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
std::atomic<int> max_level{0};  // 0: nothing is enabled while no sink is installed

}  // namespace

void set_sink(Sink sink, Level level) {
  std::lock_guard lock(sink_mutex);
  if (sink) {
    current_sink = std::make_shared<const Sink>(std::move(sink));
    max_level = static_cast<int>(level);
  } else {
    current_sink.reset();
    max_level = 0;
  }
}

bool enabled(Level level) { return static_cast<int>(level) <= max_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string message) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  if (sink) (*sink)(level, target, message);
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

}  // namespace quorvane::log

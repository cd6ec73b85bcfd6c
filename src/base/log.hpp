#pragma once
// Levelled logging facade with module targets ("app_lib::server" …). Nothing is written
// unless a sink is installed; the console host installs one that writes to stderr so
// that stdout stays pure JSON lines.

#include <fmt/format.h>
#include <functional>
#include <string>
#include <string_view>

namespace quorvane::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs (or, with an empty function, removes) the process-wide sink. Call it before
// any thread logs; lines logged while it changes may be lost.
void set_sink(Sink sink, Level max_level = Level::Info);
bool enabled(Level level);
void write(Level level, std::string_view target, std::string message);
std::string_view level_name(Level level);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> fmt, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, target, fmt::format(fmt, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> fmt, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(fmt, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> fmt, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(fmt, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> fmt, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(fmt, std::forward<Args>(args)...));
}

inline constexpr std::string_view kServer = "app_lib::server";
inline constexpr std::string_view kDiscovery = "app_lib::discovery";
inline constexpr std::string_view kApp = "app_lib";
inline constexpr std::string_view kWindows = "app_lib::system::windows";

}  // namespace quorvane::log

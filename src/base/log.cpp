/*
 * Sends log lines to one process-wide sink after escaping them. set_sink swaps the sink and the
 * threshold under a mutex. enabled reads only the atomic threshold, so a disabled level is never
 * formatted. write copies the sink pointer under the lock and calls the sink after releasing it,
 * so a sink replaced in the meantime stays alive until that call ends.
 */
#include "base/log.hpp"
#include "base/log_escape.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace quorvane::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
// Level::Error is 1, so a threshold of 0 makes enabled false for every level.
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
  if (sink) (*sink)(level, target, escape_controls(message));
}

namespace {

bool is_c0_or_del(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of the UTF-8 sequence at i when it encodes a code point to escape
// (U+0080..U+009F, U+2028, U+2029), or 0.
std::size_t escaped_sequence_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (byte(i) == 0xC2 && i + 1 < text.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
  if (byte(i) == 0xE2 && i + 2 < text.size() && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))
    return 3;
  return 0;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !is_c0_or_del(static_cast<unsigned char>(text[i])) && escaped_sequence_at(text, i) == 0) ++i;
  if (i == text.size()) return std::string(text);

  std::string out(text.substr(0, i));
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_c0_or_del(c)) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Other C0 bytes and DEL become two hex digits: ESC (0x1B) is written as \x1b.
        default: out += fmt::format("\\x{:02x}", c);
      }
    } else if (const std::size_t n = escaped_sequence_at(text, i); n == 2) {
      out += fmt::format("\\u{{{:04x}}}", static_cast<unsigned char>(text[i + 1]));
      i += 1;
    } else if (n == 3) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u{2028}" : "\\u{2029}";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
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

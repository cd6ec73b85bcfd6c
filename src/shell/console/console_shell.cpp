/*
 * Console Shell whose events are JSON lines on stdout, written under one mutex. The file dialog
 * and autostart are steered by two environment variables read once in the constructor. pick_file
 * answers on a detached thread with the QUORVANE_CONSOLE_PICK path or with nothing. Autostart
 * changes fail with the QUORVANE_CONSOLE_AUTOSTART_ERROR text when it is set; otherwise they set
 * an in-memory flag that autostart_enabled reports.
 */
#include "shell/console/console_shell.hpp"

#include "shell/bridge.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvane {
namespace {

// The environment variable as UTF-8 (mingw's getenv answers in the ANSI code page).
std::optional<std::string> env_text(const char* name) {
#ifdef _WIN32
  // Widens byte by byte, which converts only ASCII names correctly; both names used here are
  // ASCII.
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  // With no buffer the call returns the size needed including the terminating NUL; 0 means the
  // variable is not set.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // On success the second call returns the length without the NUL, so this resize drops the
  // terminator.
  value.resize(written);
  // This pass has no output buffer and yields the UTF-8 byte count; the next call fills a string
  // of exactly that size.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), out.data(), bytes, nullptr, nullptr);
  return out;
#else
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace

ConsoleShell::ConsoleShell()
    : picked_file_(env_text("QUORVANE_CONSOLE_PICK")), autostart_error_(env_text("QUORVANE_CONSOLE_AUTOSTART_ERROR")) {}

bool ConsoleShell::emit(std::string_view event, std::string payload_json) {
  write_line(event_message(event, payload_json));
  // Always reports delivery, since writing a line has no failure path here.
  return true;
}

void ConsoleShell::pick_file(FileDialog, FilePicked on_picked) {
  std::optional<std::filesystem::path> picked;
  // The UTF-8 text goes in as char8_t so that the path decodes it as UTF-8, not in the narrow
  // native encoding.
  if (picked_file_) picked = std::filesystem::path(std::u8string(picked_file_->begin(), picked_file_->end()));
  // Like a real dialog, the outcome arrives on a thread of its own after the call returned.
  std::thread([picked = std::move(picked), on_picked = std::move(on_picked)] { on_picked(picked); }).detach();
}

Result<bool> ConsoleShell::autostart_enabled() { return autostart_; }

Result<void> ConsoleShell::enable_autostart() { return change_autostart(true); }
Result<void> ConsoleShell::disable_autostart() { return change_autostart(false); }

Result<void> ConsoleShell::change_autostart(bool enabled) {
  // While the variable is set, enable and disable both fail with the same text and the flag stays
  // as it was.
  if (autostart_error_) return Error{*autostart_error_};
  autostart_ = enabled;
  return {};
}

void ConsoleShell::write_line(const std::string& line) {
  // The lock covers text, newline and flush, so each line goes out whole before another writer's.
  std::lock_guard lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorvane

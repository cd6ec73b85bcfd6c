#include "text/os_error.hpp"

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>

#include "text/utf.hpp"
#else
#include <cerrno>
#include <cstring>
#endif

namespace quorvane::text {
namespace {

void trim_line_end(std::string& text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
}

#ifdef _WIN32

// FormatMessageW rather than std::system_category or Boost.System: those format in
// the ANSI code page (and Boost drops the final period), while these texts reach the
// user and the phone as UTF-8, exactly as the system words them.
std::string system_message(DWORD code) {
  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  if (length == 0) return {};
  std::string text = utf16_to_utf8_lossy(std::u16string(buffer, buffer + length));
  // The message ends in CR LF; its final period is part of the message and stays.
  trim_line_end(text);
  return text;
}

int current_error() { return static_cast<int>(GetLastError()); }

#else

// GNU strerror_r returns the text (not always in the buffer); the XSI one returns 0.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_result(int rc, const char* buffer) { return rc == 0 ? buffer : nullptr; }

std::string system_message(int code) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string message = text ? text : "";
  trim_line_end(message);
  return message;
}

int current_error() { return errno; }

#endif

}  // namespace

std::string os_error_text(int code) {
#ifdef _WIN32
  std::string message = system_message(static_cast<DWORD>(code));
#else
  std::string message = system_message(code);
#endif
  if (message.empty()) message = fmt::format("Unknown error {}", code);
  return fmt::format("{} (os error {})", message, code);
}

std::string last_os_error_text() { return os_error_text(current_error()); }

std::string hresult_text(std::int32_t hr) {
  const auto code = static_cast<std::uint32_t>(hr);
#ifdef _WIN32
  std::string message = system_message(code);
  // A wrapped Win32 code (0x8007xxxx) whose HRESULT form the system cannot word is
  // worded by its Win32 code.
  if (message.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32) message = system_message(HRESULT_CODE(hr));
  if (message.empty()) message = "Unknown error";
#else
  const std::string message = "Error";
#endif
  return fmt::format("{} (0x{:08X})", message, code);
}

}  // namespace quorvane::text

// launch_probe: a program for the launch tests, started with no arguments (as a launch
// starts every program). It reads from its environment which handle values of its parent
// to try, uses each, and writes what it reached to a report file:
//   QUORVANE_PROBE_FILE    a file handle value: the report gives the file's final path
//   QUORVANE_PROBE_SOCKET  a socket value: the report gives the port it is bound to
//   QUORVANE_PROBE_REPORT  where the report goes (written beside it, then renamed into place)
// Report lines are "file <path>" or "file none", and "socket <port>" or "socket none".
// With QUORVANE_PROBE_HIDDEN_WINDOW_MS instead, it makes one hidden top-level window, keeps it
// that many milliseconds and ends: a window-creation event that takes no one's foreground.
// Windows only.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  return n == 0 || n >= 1024 ? std::wstring{} : std::wstring(buffer, n);
}

unsigned long long handle_value(const wchar_t* name) {
  const std::wstring text = env(name);
  return text.empty() ? 0 : std::wcstoull(text.c_str(), nullptr, 10);
}

std::string utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
  return out;
}

std::string file_line(unsigned long long value) {
  if (value == 0) return "file none";
  wchar_t path[MAX_PATH];
  const DWORD n = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), path, MAX_PATH, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= MAX_PATH) return "file none";
  return "file " + utf8(std::wstring(path, n));
}

std::string socket_line(unsigned long long value) {
  if (value == 0) return "socket none";
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(static_cast<SOCKET>(value), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return "socket none";
  return "socket " + std::to_string(ntohs(address.sin_port));
}

int hidden_window(unsigned long long milliseconds) {
  HWND window = CreateWindowExW(0, L"STATIC", L"launch_probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return 1;
  Sleep(static_cast<DWORD>(milliseconds));
  DestroyWindow(window);
  return 0;
}

}  // namespace

int wmain() {
  if (const auto linger = handle_value(L"QUORVANE_PROBE_HIDDEN_WINDOW_MS"); linger != 0) return hidden_window(linger);
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const std::wstring report = env(L"QUORVANE_PROBE_REPORT");
  if (report.empty()) return 2;
  const std::string text =
      file_line(handle_value(L"QUORVANE_PROBE_FILE")) + "\n" + socket_line(handle_value(L"QUORVANE_PROBE_SOCKET")) + "\n";
  const std::wstring partial = report + L".partial";
  FILE* out = _wfopen(partial.c_str(), L"wb");
  if (out == nullptr) return 1;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  return MoveFileExW(partial.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

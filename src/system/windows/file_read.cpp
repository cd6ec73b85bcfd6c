// Whole-file reads through the Windows API, so that failures carry the system's own text
// and error number ("The system cannot find the file specified. (os error 2)").
#include "system/file_read.hpp"

#include <windows.h>

#include "text/os_error.hpp"

namespace quorvane {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Error{text::last_os_error_text()};
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
      const std::string failure = text::last_os_error_text();
      CloseHandle(file);
      return Error{failure};
    }
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  return bytes;
}

}  // namespace quorvane

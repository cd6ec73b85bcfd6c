/*
 * Reads a whole file through POSIX open and read in 16 KiB chunks, returning the system's error
 * text when opening or reading fails.
 */
#include "system/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text/os_error.hpp"

namespace quorvane {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{text::last_os_error_text()};
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The failure's text is taken before close, since close may overwrite the error state.
      const std::string failure = text::last_os_error_text();
      ::close(fd);
      return Error{failure};
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace quorvane

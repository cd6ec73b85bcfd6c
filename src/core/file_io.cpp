#include "core/file_io.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvane {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

Error os_error(std::string_view what) {
  const auto code = static_cast<int>(GetLastError());
  return Error{fmt::format("{}: {} (os error {})", what, std::system_category().message(code), code)};
}

unsigned long current_process_id() { return GetCurrentProcessId(); }

// Writes and flushes a file opened with `disposition` (CREATE_ALWAYS or CREATE_NEW).
Result<void> write_flushed(const fs::path& path, std::string_view bytes, DWORD disposition) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error("Could not create file");
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      auto error = os_error("Could not write file");
      CloseHandle(file);
      DeleteFileW(path.c_str());
      return error;
    }
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) {
    auto error = os_error("Could not flush file");
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return error;
  }
  CloseHandle(file);
  return {};
}

Result<void> write_new_temporary(const fs::path& path, std::string_view bytes) {
  return write_flushed(path, bytes, CREATE_ALWAYS);
}

Result<void> rename_over(const fs::path& from, const fs::path& to) {
  // WRITE_THROUGH: the call returns only once the rename itself is on the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    auto error = os_error("Could not replace file");
    DeleteFileW(from.c_str());
    return error;
  }
  return {};
}

#else

Error os_error(std::string_view what, int code = errno) {
  return Error{fmt::format("{}: {} (os error {})", what, std::system_category().message(code), code)};
}

unsigned long current_process_id() { return static_cast<unsigned long>(getpid()); }

// Writes and fsyncs a file opened with `flags` (besides O_WRONLY | O_CREAT).
Result<void> write_flushed(const fs::path& path, std::string_view bytes, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return os_error("Could not create file");
  auto fail = [&](std::string_view what) {
    auto error = os_error(what);
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Could not write file");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail("Could not flush file");
  if (::close(fd) != 0) {
    auto error = os_error("Could not write file");
    ::unlink(path.c_str());
    return error;
  }
  return {};
}

Result<void> write_new_temporary(const fs::path& path, std::string_view bytes) {
  return write_flushed(path, bytes, O_TRUNC);
}

// A rename is durable only once the folder that holds the name is flushed too.
void flush_folder(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<void> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    auto error = os_error("Could not replace file");
    ::unlink(from.c_str());
    return error;
  }
  flush_folder(to);
  return {};
}

#endif

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

fs::path temporary_path_for(const fs::path& path) {
  fs::path temporary = path;
  temporary += fmt::format(".tmp-{}", current_process_id());
  return temporary;
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  const fs::path temporary = temporary_path_for(path);
  if (auto written = write_new_temporary(temporary, bytes); !written) return written;
  return rename_over(temporary, path);
}

Result<void> create_new_file(const fs::path& path, std::string_view bytes) {
#ifdef _WIN32
  return write_flushed(path, bytes, CREATE_NEW);
#else
  return write_flushed(path, bytes, O_EXCL);
#endif
}

}  // namespace quorvane

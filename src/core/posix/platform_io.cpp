#include "core/platform_io.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <limits>
#include <system_error>

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

// The store files hold trust keys: no one but their owner may read them, whatever the umask.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

Error os_error(std::string_view what, int code = errno) {
  return Error{fmt::format("{}: {} (os error {})", what, std::system_category().message(code), code)};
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

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error("Could not read file");
  std::string bytes;
  // Room for the whole file at once (10,000 manual applications are over a megabyte); the
  // size is only a hint, the reads below decide.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {  // EISDIR for a folder, EIO …
      auto error = os_error("Could not read file");
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<void> create_folders(const fs::path& folder) {
  struct stat status {};
  if (folder.empty() || (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) return {};
  if (const fs::path parent = folder.parent_path(); parent != folder) {
    if (auto made = create_folders(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), kFolderMode) == 0) {
    // The umask may have taken more than the group's and others' rights.
    (void)::chmod(folder.c_str(), kFolderMode);
    return {};
  }
  const int code = errno;
  // Made meanwhile by someone else: as good as made here.
  if (code == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
  return os_error(fmt::format("Could not create folder \"{}\"", folder.string()), code);
}

bool narrow_to_owner(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || (status.st_mode & 077) == 0) return false;
  return ::chmod(path.c_str(), status.st_mode & 07700) == 0;
}

Result<void> write_file_flushed(const fs::path& path, std::string_view bytes, IfExists if_exists) {
  const int mode_flag = if_exists == IfExists::Fail ? O_EXCL : O_TRUNC;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode_flag, kFileMode);
  if (fd < 0) return os_error("Could not create file");
  auto fail = [&](std::string_view what) {
    auto error = os_error(what);
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  };
  // Whatever the umask took, and for a file truncated in place (a temporary left behind by
  // an older agent) whatever it had. Only another owner's file refuses, and it is written
  // all the same.
  (void)::fchmod(fd, kFileMode);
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

Result<void> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    auto error = os_error("Could not replace file");
    ::unlink(from.c_str());
    return error;
  }
  flush_folder(to);
  return {};
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_running(std::uint64_t id) {
  // 0 and ids beyond pid_t's range name no single process (kill would signal a group).
  if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quorvane::platform

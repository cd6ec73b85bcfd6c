/*
 * Windows versions of the platform file, process and randomness calls; failures come back as Error
 * values whose text ends with the system message and code from GetLastError. write_file_flushed
 * flushes its data to disk, and rename_over moves a file over another with a write-through rename,
 * deleting the source if the move fails.
 */
#include "core/platform_io.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <fmt/format.h>

#include <system_error>

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

// Reads GetLastError itself, so it must run before any other system call can overwrite the code;
// callers therefore build the error before CloseHandle or DeleteFileW.
Error os_error(std::string_view what) {
  const auto code = static_cast<int>(GetLastError());
  return Error{fmt::format("{}: {} (os error {})", what, std::system_category().message(code), code)};
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error("Could not read file");
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      auto error = os_error("Could not read file");
      CloseHandle(file);
      return error;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  CloseHandle(file);
  return bytes;
}

Result<void> create_folders(const fs::path& folder) {
  const auto is_folder = [&] {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  if (folder.empty() || is_folder()) return {};
  if (const fs::path parent = folder.parent_path(); parent != folder) {
    if (auto made = create_folders(parent); !made) return made;
  }
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  // Made meanwhile by someone else: as good as made here.
  if (code == ERROR_ALREADY_EXISTS && is_folder()) return {};
  const std::u8string name = folder.u8string();
  const std::string what = fmt::format("Could not create folder \"{}\"", std::string(name.begin(), name.end()));
  // is_folder() and the formatting may have changed the thread's last error, so the
  // CreateDirectoryW code is put back for os_error.
  SetLastError(code);
  return os_error(what);
}

Result<void> write_file_flushed(const fs::path& path, std::string_view bytes, IfExists if_exists) {
  const DWORD disposition = if_exists == IfExists::Fail ? CREATE_NEW : CREATE_ALWAYS;
  // Share mode 0 keeps other openers out while writing; with IfExists::Fail, CREATE_NEW fails if
  // the file is already there.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os_error("Could not create file");
  auto fail = [&](std::string_view what) {
    auto error = os_error(what);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return error;
  };
  while (!bytes.empty()) {
    // WriteFile takes a DWORD length, so data goes out in pieces of at most 1 GiB (0x40000000);
    // the loop also carries on after a short write.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail("Could not write file");
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) return fail("Could not flush file");
  CloseHandle(file);
  return {};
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

bool narrow_to_owner(const fs::path&) { return false; }

unsigned long process_id() { return GetCurrentProcessId(); }

bool process_running(std::uint64_t id) {
  // Zero and ids beyond 32 bits are refused, as OpenProcess takes a DWORD id.
  if (id == 0 || id > 0xFFFFFFFFull) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  // Access denied means the process exists but this one may not open it, so it counts as running.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // A process that has ended but whose handle someone still holds is not running.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

bool fill_random(std::span<unsigned char> bytes) {
  return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace quorvane::platform

// The Windows build runs the stand-in until its own backend exists; that backend reads
// files through the Windows API and reports its error codes.
#include "system/portable/file_read.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quorvane::portable {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int code = errno != 0 ? errno : EIO;
    return Error{std::generic_category().message(code) + " (os error " + std::to_string(code) + ")"};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorvane::portable

// A picked or dropped file on Windows: the shared rules, with the Windows file reader
// and the shell's shortcut reader.
#include "system/app_file.hpp"

#include "system/file_read.hpp"
#include "system/windows/com_apartment.hpp"
#include "system/windows/shortcut.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {

Result<ResolvedApp> resolve_app_file(const std::filesystem::path& path) {
  return resolve_app_file_with(path, AppFileSources{
                                         .read_file = read_file_bytes,
                                         .shortcut_target = [](const std::filesystem::path& lnk) {
                                           // Only the shortcut needs COM; the page's and the
                                           // dialog's threads prepare nothing.
                                           const ComApartment com;
                                           return shortcut_target(lnk);
                                         },
                                     });
}

}  // namespace quorvane::windows

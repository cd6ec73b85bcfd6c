/*
 * Reads the path stored in a shortcut file through the shell's link object, without resolving it.
 * CoCreateInstance needs COM initialised on the calling thread, and every failure along the way
 * gives nullopt.
 */
#include "system/windows/shortcut.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string_view>

#include "system/windows/com_ptr.hpp"
#include "text/utf.hpp"

namespace quorvane::windows {

std::optional<std::string> shortcut_target(const std::filesystem::path& path) {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())) ||
      !link) {
    return std::nullopt;
  }
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) || !file) return std::nullopt;
  if (FAILED(file->Load(path.c_str(), STGM_READ))) return std::nullopt;
  // The stored path as it is: resolving would search the disk and may show a dialog.
  wchar_t buffer[MAX_PATH] = {};
  WIN32_FIND_DATAW find_data{};
  // Flags 0 ask for the stored path as it is. find_data only receives output that is not read.
  if (FAILED(link->GetPath(buffer, MAX_PATH, &find_data, 0))) return std::nullopt;
  // wcsnlen keeps the length scan inside the buffer.
  const std::wstring_view units(buffer, wcsnlen(buffer, MAX_PATH));
  if (units.empty()) return std::nullopt;
  // The conversion here is lossy, unlike the strict one used for names.
  return text::utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

}  // namespace quorvane::windows

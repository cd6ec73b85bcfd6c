/*
 * Supplies the Windows side of the installed-application scan: environment values through the wide
 * API, folder identity and listing through file handles and find calls, shortcut targets, and the
 * names of the shell's Applications folder items. windows_scan_sources bundles these as callbacks,
 * and scan_app_library hands that bundle to scan_app_library_with. Each folder walk gets a fresh
 * windows_folder_source, whose identity callback accepts only paths that resolve to a folder. COM
 * is set up by a ComApartment that lives exactly as long as each stage passed to in_apartment.
 */
#include "system/windows/installed_app_scan.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include "system/file_name.hpp"
#include "system/windows/com_apartment.hpp"
#include "system/windows/com_ptr.hpp"
#include "system/windows/shortcut.hpp"
#include "text/os_error.hpp"
#include "text/utf.hpp"

namespace quorvane::windows {
namespace {

namespace fs = std::filesystem;

// Each UTF-16 unit is copied into a wchar_t, and the lossy conversion means malformed UTF-8 still
// yields a name.
std::wstring wide(std::string_view utf8) {
  const std::u16string units = text::utf8_to_utf16_lossy(utf8);
  return std::wstring(units.begin(), units.end());
}

std::optional<std::string> strict_utf8(const wchar_t* units, std::size_t length) {
  // The strict conversion refuses text that is not valid UTF-16, so a bad name is dropped rather
  // than altered.
  auto utf8 = text::utf16_to_utf8_strict(std::u16string_view(reinterpret_cast<const char16_t*>(units), length));
  if (!utf8) return std::nullopt;
  return std::move(*utf8);
}

// Read through the wide API: mingw's getenv answers in the ANSI code page.
std::optional<std::string> environment_value(std::string_view name) {
  const std::wstring wide_name = wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0: not set (or empty, which names no folder either).
    if (length == 0) return std::nullopt;
    // A value that fits comes back as its length without the terminator; a value that does not fit
    // comes back as the size needed with the terminator. For example, a 300-character value gives
    // 301 from the 256-unit buffer, and the retry with 301 units gives 300, which is then kept.
    if (length < value.size()) {
      value.resize(length);
      return strict_utf8(value.data(), value.size());
    }
    // The loop runs again if the variable grows between calls.
    value.resize(length);  // the size asked for, terminator included
  }
}

// Opens the file or folder that `path` reaches, following links and junctions.
struct FileInformation {
  FolderIdentity identity;
  DWORD attributes = 0;
};
std::optional<FileInformation> followed_information(const fs::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder handle. Without
  // FILE_FLAG_OPEN_REPARSE_POINT, links are followed, and full sharing keeps the open from
  // blocking anyone else.
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return std::nullopt;
  // The volume serial plus the 64-bit file index make two paths that reach the same folder, for
  // example through a junction, compare equal. For instance, high 1 and low 2 become 0x100000002.
  return FileInformation{
      FolderIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
      info.dwFileAttributes};
}

std::optional<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  std::wstring pattern = folder.native();
  // A separator is added only when one is missing, so "C:\" becomes "C:\*" and not "C:\\*".
  if (!pattern.ends_with(L'\\') && !pattern.ends_with(L'/')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  // A failed open gives nullopt rather than an empty list.
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<FolderEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{folder / std::wstring(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link counts as what it reaches; one that reaches nothing is an ordinary file.
      const auto target = followed_information(entry.path);
      entry.is_folder = target && (target->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

// One display name of a shell item; none when it cannot be read, is not valid UTF-16 or
// is empty.
std::optional<std::string> shell_item_name(IShellItem& item, SIGDN kind) {
  wchar_t* name = nullptr;
  // The shell allocates the name, so it is freed with CoTaskMemFree once it has been copied.
  if (FAILED(item.GetDisplayName(kind, &name)) || !name) return std::nullopt;
  auto text = strict_utf8(name, wcslen(name));
  CoTaskMemFree(name);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

Result<std::vector<AppsFolderItem>> apps_folder_items() {
  ComPtr<IShellItem> folder;
  HRESULT hr = SHCreateItemFromParsingName(L"shell:AppsFolder", nullptr, IID_IShellItem, folder.put_void());
  // A success code that still leaves the pointer null is reported as E_POINTER.
  if (FAILED(hr) || !folder) return Error{"AppsFolder open failed: " + text::hresult_text(FAILED(hr) ? hr : E_POINTER)};
  ComPtr<IEnumShellItems> items;
  hr = folder->BindToHandler(nullptr, BHID_EnumItems, IID_IEnumShellItems, items.put_void());
  if (FAILED(hr) || !items) {
    return Error{"AppsFolder enumerate failed: " + text::hresult_text(FAILED(hr) ? hr : E_POINTER)};
  }
  std::vector<AppsFolderItem> found;
  for (;;) {
    ComPtr<IShellItem> item;
    ULONG fetched = 0;
    // A failure midway keeps what was read so far.
    if (FAILED(items->Next(1, item.put(), &fetched)) || fetched == 0 || !item) break;
    // The item's display name and its parent-relative parsing name are read separately, and either
    // may be absent.
    found.push_back(AppsFolderItem{shell_item_name(*item.get(), SIGDN_NORMALDISPLAY),
                                   shell_item_name(*item.get(), SIGDN_PARENTRELATIVEPARSING)});
  }
  return found;
}

}  // namespace

FolderSource windows_folder_source() {
  return FolderSource{
      .identity = [](const fs::path& folder) -> std::optional<FolderIdentity> {
        auto info = followed_information(folder);
        // A path that resolves to a file, or to nothing, has no folder identity.
        if (!info || !(info->attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
        return info->identity;
      },
      .list = list_folder,
  };
}

ScanSources windows_scan_sources() {
  return ScanSources{
      .environment = environment_value,
      .collect_lnk_files =
          [](const fs::path& folder, std::vector<fs::path>& out) {
            collect_lnk_files(folder, out, windows_folder_source());
          },
      .in_apartment =
          [](const std::function<void()>& stage) {
            // The apartment is entered before the stage and released after it returns, on the
            // calling thread.
            const ComApartment com;
            stage();
          },
      .shortcut_target = shortcut_target,
      .apps_folder_items = apps_folder_items,
  };
}

std::vector<AppEntry> scan_app_library() { return scan_app_library_with(windows_scan_sources()); }

}  // namespace quorvane::windows

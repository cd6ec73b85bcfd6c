// Launching or focusing: the Win32 steps behind the portable reading of a target.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "system/launch_dispatch.hpp"
#include "system/launch_rules.hpp"
#include "system/windows/com_apartment.hpp"
#include "system/windows/operations.hpp"
#include "system/windows/wide_text.hpp"
#include "system/windows/windows_backend.hpp"
#include "system/windows/window_queries.hpp"
#include "text/ascii_case.hpp"
#include "text/os_error.hpp"

namespace quorvane::windows {
namespace {

struct WindowSearch {
  std::string wanted;  // exe_stem of the target, ASCII lower-cased
  HWND found = nullptr;
};

BOOL CALLBACK find_window_proc(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  if (!is_switchable_window(window)) return TRUE;
  // The agent's own windows count too: its own main window can be the match.
  const auto path = window_process_path(window);
  if (!path) return TRUE;
  if (!text::ascii_iequals(exe_stem(*path), search->wanted)) return TRUE;
  search->found = window;
  return FALSE;
}

bool shell_open(const std::string& file) {
  ComApartment com;
  const std::wstring wide = to_wide(file);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool focus_running(const std::string& wanted) {
  WindowSearch search{wanted};
  // EnumWindows reports failure whenever the callback stops it early: not looked at.
  EnumWindows(find_window_proc, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  bring_to_front(search.found);
  return true;
}

std::wstring folder_of_module() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring path(buffer, n);
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash);
}

std::wstring system_folder(UINT(WINAPI* query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT n = query(buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring{} : std::wstring(buffer, n);
}

std::wstring environment_path() {
  const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"PATH", value.data(), needed);
  value.resize(n < needed ? n : 0);
  return value;
}

// The file that process creation would run for a target given on its own: a name without
// a folder is looked for where the system looks for programs (the agent's folder, the
// current folder, the system folders, then PATH); either way ".exe" is added to a file name
// that has no extension. The program then goes to the system as the application name, so
// nothing in the command line is ever parsed to find it.
Result<std::wstring> resolve_program(const std::string& program) {
  const std::wstring wide = to_wide(program);
  const auto last_separator = wide.find_last_of(L"\\/:");
  if (last_separator != std::wstring::npos) {
    if (wide.find(L'.', last_separator) != std::wstring::npos) return wide;
    // The application name is taken as written, so the ".exe" is added here; when there is
    // no such file the name goes as written and the system's own error answers.
    const std::wstring with_exe = wide + L".exe";
    const DWORD attributes = GetFileAttributesW(with_exe.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return with_exe;
    return wide;
  }

  std::wstring search_path;
  for (const std::wstring& folder : {folder_of_module(), std::wstring(L"."), system_folder(GetSystemDirectoryW),
                                     system_folder(GetWindowsDirectoryW), environment_path()}) {
    if (folder.empty()) continue;
    if (!search_path.empty()) search_path += L';';
    search_path += folder;
  }
  const bool has_extension = wide.find(L'.') != std::wstring::npos;
  wchar_t found[MAX_PATH];
  const DWORD n = SearchPathW(search_path.c_str(), wide.c_str(), has_extension ? nullptr : L".exe", MAX_PATH, found,
                              nullptr);
  if (n == 0) return Error{text::last_os_error_text()};
  if (n >= MAX_PATH) return Error{text::os_error_text(ERROR_FILENAME_EXCED_RANGE)};
  return std::wstring(found, n);
}

// Only the standard handles are passed on: the agent's sockets and files stay its own,
// whatever another thread creates meanwhile (marking handles non-inheritable afterwards
// would race with a launch on another thread).
std::vector<HANDLE> inheritable_standard_handles() {
  std::vector<HANDLE> handles;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = GetStdHandle(which);
    DWORD flags = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetHandleInformation(h, &flags)) continue;
    if ((flags & HANDLE_FLAG_INHERIT) == 0) continue;
    if (std::find(handles.begin(), handles.end(), h) == handles.end()) handles.push_back(h);
  }
  return handles;
}

class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<void> start_program(const std::string& program) {
  if (auto checked = check_program_for_command_line(program); !checked) return checked;
  auto resolved = resolve_program(program);
  if (!resolved) return Error{resolved.error()};
  // The file actually run decides whether the command processor reads the line.
  if (auto checked = check_program_for_command_line(from_wide(resolved->data(), resolved->size())); !checked)
    return checked;
  std::wstring command_line = to_wide(program_command_line(from_wide(resolved->data(), resolved->size())));

  std::vector<HANDLE> handles = inheritable_standard_handles();
  std::optional<AttributeList> attributes;
  if (!handles.empty()) {
    attributes.emplace(handles);
    if (attributes->get() == nullptr) return Error{text::last_os_error_text()};
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = attributes ? sizeof startup : sizeof startup.StartupInfo;
  startup.lpAttributeList = attributes ? attributes->get() : nullptr;
  PROCESS_INFORMATION process{};
  const BOOL inherit = attributes ? TRUE : FALSE;
  const DWORD flags = attributes ? EXTENDED_STARTUPINFO_PRESENT : 0;
  if (!CreateProcessW(resolved->c_str(), command_line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr,
                      &startup.StartupInfo, &process))
    return Error{text::last_os_error_text()};
  // Nobody waits for the program.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

}  // namespace

Result<bool> launch_target(std::string_view target) {
  const LaunchSteps steps{shell_open, focus_running, start_program};
  return launch_app_with(target, steps);
}

void focus_window(NativeWindow window) { bring_to_front(static_cast<HWND>(window)); }

}  // namespace quorvane::windows

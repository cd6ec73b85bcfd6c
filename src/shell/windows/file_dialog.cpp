/*
 * Runs the Windows file-open dialog for one file. pick_file_async starts a detached thread that
 * initialises COM as a single-threaded apartment, calls run_dialog, uninitialises COM only if
 * initialisation succeeded, and hands the result to on_done on that thread. run_dialog creates the
 * dialog, applies configure_file_dialog, shows it and reads the picked item's file system path,
 * each step running only if the previous HRESULT succeeded.
 */
#include "shell/windows/file_dialog.hpp"

#include "base/log.hpp"
#include "text/os_error.hpp"
#include "system/windows/wide_text.hpp"

#include <thread>

namespace quorvane::windows {

namespace {

std::optional<std::filesystem::path> run_dialog(const FileDialogOptions& options) {
  IFileOpenDialog* dialog = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  if (FAILED(hr)) {
    log::warn(log::kApp, "could not open the file dialog: {}", text::hresult_text(hr));
    return std::nullopt;
  }
  std::optional<std::filesystem::path> picked;
  hr = configure_file_dialog(dialog, options);
  // Shown with no owner window; once hr fails, the later steps are skipped and control reaches the
  // error branch.
  if (SUCCEEDED(hr)) hr = dialog->Show(nullptr);
  IShellItem* item = nullptr;
  if (SUCCEEDED(hr)) hr = dialog->GetResult(&item);
  PWSTR path = nullptr;
  if (SUCCEEDED(hr)) hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (SUCCEEDED(hr)) {
    picked = std::filesystem::path(path);
    CoTaskMemFree(path);
  } else if (hr != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    log::warn(log::kApp, "file dialog failed: {}", text::hresult_text(hr));
  }
  // item stays null unless GetResult ran, so its release is guarded.
  if (item) item->Release();
  dialog->Release();
  return picked;
}

}  // namespace

std::wstring filter_pattern(const std::vector<std::string>& extensions) {
  std::wstring pattern;
  for (const auto& extension : extensions) {
    // Semicolons separate the patterns; an empty list gives an empty pattern.
    if (!pattern.empty()) pattern += L';';
    pattern += L"*." + to_wide(extension);
  }
  return pattern;
}

HRESULT configure_file_dialog(IFileOpenDialog* dialog, const FileDialogOptions& options) {
  const std::wstring title = to_wide(options.title);
  const std::wstring name = to_wide(options.filter_name);
  const std::wstring pattern = filter_pattern(options.extensions);
  const COMDLG_FILTERSPEC filter[] = {{name.c_str(), pattern.c_str()}};
  HRESULT hr = dialog->SetTitle(title.c_str());
  if (SUCCEEDED(hr)) hr = dialog->SetFileTypes(1, filter);
  // The dialog's existing options are read and extended, not replaced.
  FILEOPENDIALOGOPTIONS flags = 0;
  if (SUCCEEDED(hr)) hr = dialog->GetOptions(&flags);
  // A picked shortcut must stay the .lnk (its own name and icon), not become its target.
  if (SUCCEEDED(hr))
    hr = dialog->SetOptions(flags | FOS_NODEREFERENCELINKS | FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM);
  return hr;
}

void pick_file_async(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> on_done) {
  std::thread([options = std::move(options), on_done = std::move(on_done)] {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::filesystem::path> picked = run_dialog(options);
    if (SUCCEEDED(init)) CoUninitialize();
    on_done(std::move(picked));
  }).detach();
}

}  // namespace quorvane::windows

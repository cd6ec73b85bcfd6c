#pragma once
// The file-open dialog: one file, one filter (for "Add application": .exe, .lnk or .url,
// a picked shortcut kept as the .lnk itself).

#include <shobjidl.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::windows {

struct FileDialogOptions {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot
};

// "*.exe;*.lnk;*.url" for {"exe", "lnk", "url"}.
std::wstring filter_pattern(const std::vector<std::string>& extensions);

// Sets the title, the one filter and the options on a dialog: a picked shortcut stays the
// .lnk, and only an existing file system file can be chosen. S_OK or the failing HRESULT.
HRESULT configure_file_dialog(IFileOpenDialog* dialog, const FileDialogOptions& options);

// Shows the dialog on a thread of its own (a single-threaded apartment, as shell dialogs
// need) and returns at once. `on_done` runs once, on that thread, with the chosen file, or
// none when the user cancelled or the dialog could not be shown (then logged).
void pick_file_async(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> on_done);

}  // namespace quorvane::windows

#pragma once
// The Windows sources of the installed-application scan: the Start-menu and desktop
// shortcuts and the shell's Applications folder. Blocking; any thread (COM is set up on
// the calling thread for each stage).

#include <vector>

#include "system/app_scan.hpp"
#include "system/lnk_walk.hpp"

namespace quorvane::windows {

// The environment, the folder walk, the shortcut reader and the Applications folder.
ScanSources windows_scan_sources();

// Folders read through the Windows API: identity from GetFileInformationByHandle, entries
// from FindFirstFileExW.
FolderSource windows_folder_source();

// The scanned applications, deduplicated and sorted; never fails.
std::vector<AppEntry> scan_app_library();

}  // namespace quorvane::windows

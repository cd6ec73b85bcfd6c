// A picked or dropped file resolved on Windows (under Wine): the Windows file reader and
// shortcut reader behind the shared rules.
#include <gtest/gtest.h>

#include <string>

#include "shortcut_fixture.hpp"
#include "system/windows/windows_backend.hpp"
#include "text/os_error.hpp"

namespace quorvane::windows {
namespace {

using namespace testing;

std::string outcome(const Result<ResolvedApp>& r) {
  if (!r) return "error:" + r.error();
  return r->app_id + " | " + r->name + " | " + r->icon_path.value_or("<none>");
}

TEST_F(ScanFolders, ResolveAppFileGivesTheRecordOrTheSentence) {
  // The root as UTF-8, the form the resolver is given paths in.
  const std::string base = *path_text(root);
  make_shortcut(root / L"My Editor.lnk", app("editor.exe"));
  make_shortcut(root / L"Doc.lnk", app("notes.txt"));
  write_bytes(root / L"Damaged.lnk", "not a shortcut");
  write_bytes(root / wide("S\u00eete \u4e2d.url"),
              "[InternetShortcut]\r\nURL=https://example.org/\r\nIconFile=C:\\icons\\site.ico\r\n");
  // Has an icon but no URL line.
  write_bytes(root / L"NoUrl.url", "[InternetShortcut]\r\nIconFile=C:\\icons\\x.ico\r\n");

  // Tool.EXE and Missing.url are never written. The .exe case resolves to its own path without
  // reading the file, while the missing .url reports the system's text for error 2. The .lnk
  // pointing at a .txt file is refused, and the .url keeps its non-ASCII name and icon.
  const std::pair<std::string, std::string> cases[] = {
      {base + "\\Tool.EXE", base + "\\Tool.EXE | Tool | <none>"},
      {base + "\\My Editor.lnk", *path_text(app("editor.exe")) + " | My Editor | <none>"},
      {base + "\\Doc.lnk", "error:This shortcut does not point to an application (.exe)."},
      {base + "\\Damaged.lnk", "error:This shortcut has no resolvable target."},
      {base + "\\S\u00eete \u4e2d.url", "url:https://example.org/ | S\u00eete \u4e2d | C:\\icons\\site.ico"},
      {base + "\\NoUrl.url", "error:This .url shortcut has no URL target."},
      {base + "\\Missing.url", "error:Could not read shortcut: " + text::os_error_text(2)},
      {base + "\\notes.txt", "error:Pick an application (.exe) or a shortcut (.lnk / .url)."},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(outcome(resolve_app_file(path_from_utf8(path))), expected) << path;
}

}  // namespace
}  // namespace quorvane::windows

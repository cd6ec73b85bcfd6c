// The scan on Windows, run under Wine against shortcut files that the tests save.
#include "system/windows/installed_app_scan.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "shortcut_fixture.hpp"
#include "system/windows/shortcut.hpp"
#include "text/os_error.hpp"

namespace quorvane::windows {
namespace {

using namespace testing;

// Sends every log line, while the object lives, into `lines` as a level and message pair; the
// mutex guards each append made by the sink. The destructor sets an empty sink, so lines logged
// after the test are not captured.
struct LogCapture {
  std::mutex mutex;
  std::vector<std::pair<log::Level, std::string>> lines;
  LogCapture() {
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(mutex);
      lines.emplace_back(level, std::string(message));
    });
  }
  ~LogCapture() { log::set_sink({}); }
  // Gives the messages of one level, in the order they were logged.
  std::vector<std::string> at(log::Level level) {
    std::vector<std::string> out;
    for (const auto& [l, m] : lines) {
      if (l == level) out.push_back(m);
    }
    return out;
  }
};

std::string utf8(const fs::path& p) { return *path_text(p); }

// Fixture whose shortcuts cover all four roots that the scan walks.
class InstalledAppScan : public ScanFolders {
 protected:
  // The shortcuts of the four roots: programs, clutter, duplicates and a damaged file.
  void make_fixtures() {
    const fs::path user = start_menu(L"Roaming");
    make_shortcut(user / L"Editor.lnk", app("editor.exe"));
    make_shortcut(user / L"Tools" / L"Calc.lnk", app("calc.exe"));
    // This entry and the next two point at uninstaller-style targets, and none of the three
    // appears in the catalog.
    make_shortcut(user / L"Uninstall Editor.lnk", app("uninstall.exe"));
    make_shortcut(user / L"Remover.lnk", app("unins000.exe"));
    make_shortcut(user / wide("Kald\u0131r.lnk"), app("k.exe"));
    // This link and the next point at a text file and at a folder, and neither counts as a
    // program.
    make_shortcut(user / L"Notes.lnk", app("notes.txt"));
    make_shortcut(user / L"Folder.lnk", root / L"Apps");
    make_shortcut(user / L"Tool.LNK", app("tool.exe"));
    // A shortcut whose name before the extension is empty is left out.
    make_shortcut(user / L".lnk", app("dot.exe"));
    make_shortcut(user / wide("\u00c9diteur \u4e2d\u6587.lnk"), app("\u00fcn\u00ef.exe"));
    write_bytes(user / L"Damaged.lnk", std::string("L\0\0\0garbage", 11));

    const fs::path all = start_menu(L"ProgramData");
    // Points at the same program as Editor.lnk in different case, to test the merge of duplicates.
    make_shortcut(all / L"EDITOR (all users).lnk", root / L"APPS" / L"EDITOR.EXE");
    make_shortcut(all / L"Shared.lnk", app("shared.exe"));

    make_shortcut(desktop(L"Profile") / L"Zed.lnk", app("zed.exe"));
    // A folder link that loops back into its own folder, which the walk must not follow for ever.
    make_folder_link(desktop(L"Profile") / L"Loop", desktop(L"Profile"));

    make_shortcut(desktop(L"Public") / L"Public.lnk", app("public.exe"));
  }
};

TEST_F(InstalledAppScan, ListsProgramShortcutsOfTheFourRoots) {
  make_fixtures();
  LogCapture log;
  const std::vector<AppEntry> catalog = scan_app_library();
  // Sorted by name. The uninstallers, the non-programs, the nameless, damaged and duplicate
  // shortcuts are all missing, and Tool.LNK counts in spite of its upper-case extension.
  EXPECT_EQ(catalog, (std::vector<AppEntry>{
                         {"Calc", utf8(app("calc.exe"))},
                         {"Editor", utf8(app("editor.exe"))},
                         {"Public", utf8(app("public.exe"))},
                         {"Shared", utf8(app("shared.exe"))},
                         {"Tool", utf8(app("tool.exe"))},
                         {"Zed", utf8(app("zed.exe"))},
                         {"\u00c9diteur \u4e2d\u6587", utf8(app("\u00fcn\u00ef.exe"))},
                     }));
  // Wine cannot enumerate the Applications folder: said once, and the shortcuts alone
  // make the catalog.
  EXPECT_EQ(log.at(log::Level::Warn),
            (std::vector<std::string>{"AppsFolder enumerate failed: " +
                                      text::hresult_text(static_cast<std::int32_t>(0x800401E5))}));
  // Eight program shortcuts are found; the two that name the same program in different case become
  // one, giving 7 in total.
  EXPECT_EQ(log.at(log::Level::Info),
            (std::vector<std::string>{"scanned installed apps: 8 from shortcuts + 0 from AppsFolder -> 7 total"}));
}

TEST_F(InstalledAppScan, AnUnsetRootIsSkipped) {
  make_fixtures();
  // Unsetting these two variables drops the roaming Start Menu root and the public desktop root.
  set_variable(L"PUBLIC", std::nullopt);
  set_variable(L"APPDATA", std::nullopt);
  // With the roaming Editor.lnk gone, the all-users shortcut has no duplicate left and appears
  // under its own name and path.
  EXPECT_EQ(scan_app_library(), (std::vector<AppEntry>{{"EDITOR (all users)", utf8(root / L"APPS" / L"EDITOR.EXE")},
                                                       {"Shared", utf8(app("shared.exe"))},
                                                       {"Zed", utf8(app("zed.exe"))}}));
}

TEST_F(InstalledAppScan, WalkFollowsLinksButEntersEachFolderOnce) {
  const fs::path top = desktop(L"Profile");
  make_shortcut(top / L"a.lnk", app("a.exe"));
  make_shortcut(top / L"Sub" / L"b.lnk", app("b.exe"));
  make_shortcut(root / L"Far" / L"far.lnk", app("far.exe"));
  // Sub/Up leads back to the top folder, so only the once-per-folder rule ends the walk.
  make_folder_link(top / L"Sub" / L"Up", top);         // a cycle
  make_folder_link(top / L"Elsewhere", root / L"Far");  // a link out, followed
  std::vector<fs::path> found;
  collect_lnk_files(top, found, windows_folder_source());
  std::sort(found.begin(), found.end());  // listing order is the file system's own
  // far.lnk is listed through the link it was reached by, not under root/Far, and each file
  // appears once despite the cycle.
  EXPECT_EQ(found, (std::vector<fs::path>{top / L"Elsewhere" / L"far.lnk", top / L"Sub" / L"b.lnk", top / L"a.lnk"}));
}

TEST_F(InstalledAppScan, ShortcutTargetIsTheStoredPath) {
  // Held for the whole test, around every shortcut_target call.
  const ComApartment com;
  const fs::path missing = root / L"Missing.lnk";
  make_shortcut(missing, app("missing.exe"));
  EXPECT_EQ(shortcut_target(missing), utf8(app("missing.exe")));  // not resolved: need not exist
  // The shortcut's own name in full Unicode; its target within the ANSI code page, the
  // only part of a stored path that Wine 8 gives back (real Windows keeps all of it).
  const fs::path lnk = root / wide("\u00c9 \u4e2d\U0001F600.lnk");
  make_shortcut(lnk, app("\u00e9t\u00e9.exe"));
  EXPECT_EQ(shortcut_target(lnk), utf8(app("\u00e9t\u00e9.exe")));
  write_bytes(root / L"Damaged.lnk", "not a shortcut");
  // A damaged file and a missing file both give no target rather than an error.
  EXPECT_EQ(shortcut_target(root / L"Damaged.lnk"), std::nullopt);
  EXPECT_EQ(shortcut_target(root / L"Absent.lnk"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::windows

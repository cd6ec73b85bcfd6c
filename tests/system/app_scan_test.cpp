/*
 * Tests scanning of the installed-app library. Noise filters reject unwanted names and shortcut
 * targets. Scan roots are built from environment variables, and AppsFolder items become "aumid:"
 * entries. scan_app_library_with walks every root for .lnk files first. Then, in two in_apartment
 * stages, it reads the shortcut targets and the AppsFolder list, and it deduplicates, sorts and
 * logs a summary. ScanAssembly feeds every source from maps and records walks, stages, folder
 * reads and log lines, so the order of steps can be checked.
 */
#include "system/app_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "system/file_name.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Names are matched after Unicode lower-casing. A combining mark after "Readme" still matches,
// while "Reader", "Notes" and the empty name are not noise.
TEST(NoiseRules, Names) {
  const std::pair<const char*, bool> cases[] = {
      {"Uninstall Foo", true},  {"UNINSTALL", true},       {"Foo Kald\u0131r", true}, {"FOO KALDIR", true},
      {"Read Me", true},        {"README.txt", true},      {"Release Notes", true},   {"GNU Licence", true},
      {"License", true},        {"Documentation", true},   {"Foo", false},            {"Reader", false},
      {"Readme\u0301", true},   {"Notes", false},          {"", false},
      // "KALDIR" with the dotted capital I lower-cases to "kaldi̇r", which is neither word.
      {"KALD\u0130R", false},
  };
  for (const auto& [name, noise] : cases) EXPECT_EQ(is_noise_name(name), noise) << name;
}

TEST(NoiseRules, Shortcuts) {
  struct Case {
    const char* name;
    const char* target;
    bool noise;
  };
  // A target that doesn't end in .exe (in any case) is noise, including an empty one, a bare "exe"
  // and a .lnk; ".exe" alone passes. "unins.exe" and "unins000.exe" are noise under either
  // separator, "unin.exe" is not, and noise names count as well.
  const Case cases[] = {
      {"Notepad", "C:\\Windows\\NOTEPAD.EXE", false},
      {"Foo", "C:\\Program Files\\Foo\\unin.exe", false},
      {"Foo", "C:\\Program Files\\Foo\\unins000.exe", true},
      {"Foo", "C:\\Program Files\\Foo\\UNINS.EXE", true},
      {"Foo", "C:/Foo/unins.exe", true},
      {"Foo", "unins000.exe", true},
      {"Uninstall Foo", "C:\\Foo\\foo.exe", true},
      {"Foo Licence", "C:\\Foo\\foo.exe", true},
      {"Folder", "C:\\Users\\me\\Documents", true},
      {"Doc", "C:\\a\\report.docx", true},
      {"Script", "C:\\a\\run.bat", true},
      {"Short", "exe", true},
      {"Short", ".exe", false},
      {"Empty", "", true},
      {"Not exe", "C:\\a\\tool.exe.lnk", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_noise_shortcut(c.name, c.target), c.noise) << c.name << " " << c.target;
}

TEST(ScanRoots, JoinedAsWindowsPathsInOrderSkippingUnset) {
  // A backslash is added only when the base doesn't already end in a separator, and a bare drive
  // "D:" gets one.
  EXPECT_EQ(join_windows_path("C:\\Users\\me", "Desktop"), "C:\\Users\\me\\Desktop");
  EXPECT_EQ(join_windows_path("C:\\Users\\me\\", "Desktop"), "C:\\Users\\me\\Desktop");
  EXPECT_EQ(join_windows_path("C:/Users/me/", "Desktop"), "C:/Users/me/Desktop");
  EXPECT_EQ(join_windows_path("D:", "Desktop"), "D:\\Desktop");

  std::map<std::string, std::string, std::less<>> env = {
      {"APPDATA", "C:\\Users\\\u00e9\\AppData\\Roaming"}, {"ProgramData", "C:\\ProgramData\\"}, {"USERPROFILE", "C:\\Users\\\u00e9"}};
  ScanSources sources;
  sources.environment = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // The roots are the APPDATA and ProgramData start menus, then the USERPROFILE desktop. PUBLIC is
  // unset here, so no fourth root is added, and ProgramData's trailing backslash is not doubled.
  EXPECT_EQ(scan_roots(sources), (std::vector<std::string>{
                                     "C:\\Users\\\u00e9\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
                                     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
                                     "C:\\Users\\\u00e9\\Desktop",
                                 }));
}

TEST(AppsFolderFilter, KeepsProgramsNotListedByAShortcut) {
  // apps_folder_entries drops items missing a name or a parsing name, blank names and noise names.
  // A name found in kept after Unicode lower-casing is dropped too, except for the packaged
  // Notepad id. Kept names stay untrimmed, and the id is "aumid:" plus the parsing name.
  const std::unordered_set<std::string> kept = {"notepad", "\u00e9diteur"};
  const std::vector<AppsFolderItem> items = {
      {"Notepad", "{1AC14E77}\\notepad.exe"},                   // a kept shortcut has that name
      {"\u00c9DITEUR", "C:\\Apps\\editor.exe"},                 // the same, after Unicode lower-casing
      {"Notepad", "Microsoft.WindowsNotepad_8wekyb3d8bbwe!App"},  // packaged: listed anyway
      {"Calculator", "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
      {"   ", "Blank!App"},
      {"  Spaced", "Spaced!App"},
      {"Uninstall Thing", "Thing!App"},
      {std::nullopt, "NoName!App"},
      {"No parsing name", std::nullopt},
  };
  EXPECT_EQ(apps_folder_entries(items, kept),
            (std::vector<AppEntry>{{"Notepad", "aumid:Microsoft.WindowsNotepad_8wekyb3d8bbwe!App"},
                                   {"Calculator", "aumid:Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
                                   {"  Spaced", "aumid:Spaced!App"}}));
}

// Fake sources: a map from shortcut path text to target, per root; a recorded apartment.
class ScanAssembly : public ::testing::Test {
 protected:
  // Short root values keep the walked paths readable in the expected lists.
  std::map<std::string, std::string, std::less<>> env = {{"APPDATA", "U"}, {"ProgramData", "P"},
                                                         {"USERPROFILE", "H"}, {"PUBLIC", "Pub"}};
  std::map<std::string, std::vector<std::string>> files;             // root → shortcut names in walk order
  std::map<std::string, std::optional<std::string>> targets;         // shortcut path → target
  // The AppsFolder answer starts as an empty success; tests may replace it with an Error.
  Result<std::vector<AppsFolderItem>> folder = std::vector<AppsFolderItem>{};
  // Walks, stages, folder reads and info log lines in one sequence, so their relative order can be
  // asserted.
  std::vector<std::string> calls;
  std::vector<std::string> warnings;
  // Incremented around each stage so that the shortcut and folder sources can assert they run
  // inside exactly one stage.
  int apartment_depth = 0;

  void SetUp() override {
    // Warnings go to their own list and info lines join calls, both guarded by log_mutex.
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(log_mutex);
      if (level == log::Level::Warn) warnings.emplace_back(message);
      if (level == log::Level::Info) calls.push_back("log:" + std::string(message));
    });
  }
  // Clears the sink so later tests don't write into this fixture.
  void TearDown() override { log::set_sink({}); }

  ScanSources sources() {
    return ScanSources{
        .environment = [this](std::string_view name) -> std::optional<std::string> {
          const auto it = env.find(name);
          return it == env.end() ? std::nullopt : std::optional(it->second);
        },
        .collect_lnk_files =
            [this](const fs::path& root, std::vector<fs::path>& out) {
              const std::string text = *path_text(root);
              calls.push_back("walk:" + text);
              // Child paths are built as root text plus backslash plus the listed name.
              for (const std::string& name : files[text]) out.push_back(path_from_utf8(text + "\\" + name));
            },
        .in_apartment =
            [this](const std::function<void()>& stage) {
              calls.push_back("com");
              ++apartment_depth;
              stage();
              --apartment_depth;
            },
        .shortcut_target = [this](const fs::path& lnk) -> std::optional<std::string> {
          EXPECT_EQ(apartment_depth, 1) << "shortcuts are read inside a stage";
          const auto it = targets.find(*path_text(lnk));
          return it == targets.end() ? std::nullopt : it->second;
        },
        .apps_folder_items = [this]() -> Result<std::vector<AppsFolderItem>> {
          EXPECT_EQ(apartment_depth, 1) << "the folder is read inside a stage";
          calls.push_back("folder");
          return folder;
        },
    };
  }
  std::mutex log_mutex;
};

// The U Editor beats P's EDITOR.EXE as the same folded id. Uninstall, Docs and Broken are filtered
// out, and "zed again" repeats Zed's id. The path-based Calc item is dropped because a shortcut
// named Calc was kept, while the packaged Calc and Paint stay. The log counts 5 shortcuts and 2
// folder items, 5 after deduplication. Calc entries sort by id without case, "aumid:" before
// "c:\\".
TEST_F(ScanAssembly, ShortcutsThenFolderItemsDeduplicatedAndSorted) {
  const std::string start = "Microsoft\\Windows\\Start Menu\\Programs";
  files["U\\" + start] = {"Editor.lnk", "Tools\\Calc.lnk", "Uninstall Editor.lnk", "Broken.lnk"};
  files["P\\" + start] = {"EDITOR (all users).lnk", "Docs.lnk"};
  files["H\\Desktop"] = {"Zed.lnk"};
  files["Pub\\Desktop"] = {"zed again.lnk"};
  targets = {{"U\\" + start + "\\Editor.lnk", "C:\\Apps\\editor.exe"},
             {"U\\" + start + "\\Tools\\Calc.lnk", "C:\\Windows\\calc.exe"},
             {"U\\" + start + "\\Uninstall Editor.lnk", "C:\\Apps\\uninstall.exe"},
             {"P\\" + start + "\\EDITOR (all users).lnk", "C:\\APPS\\EDITOR.EXE"},
             {"P\\" + start + "\\Docs.lnk", "C:\\Users\\Public\\Documents"},
             {"H\\Desktop\\Zed.lnk", "C:\\Apps\\zed.exe"},
             {"Pub\\Desktop\\zed again.lnk", "C:\\Apps\\Zed.exe"}};
  folder = std::vector<AppsFolderItem>{{"Calc", "{6D809377}\\calc.exe"},
                                       {"Calc", "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
                                       {"Paint", "{6D809377}\\mspaint.exe"}};

  EXPECT_EQ(scan_app_library_with(sources()),
            (std::vector<AppEntry>{{"Calc", "aumid:Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"},
                                   {"Calc", "C:\\Windows\\calc.exe"},
                                   {"Editor", "C:\\Apps\\editor.exe"},
                                   {"Paint", "aumid:{6D809377}\\mspaint.exe"},
                                   {"Zed", "C:\\Apps\\zed.exe"}}));
  // All walks happen before the two stages, and the folder is read in the second stage.
  EXPECT_EQ(calls, (std::vector<std::string>{"walk:U\\" + start, "walk:P\\" + start, "walk:H\\Desktop",
                                             "walk:Pub\\Desktop", "com", "com", "folder",
                                             "log:scanned installed apps: 5 from shortcuts + 2 from AppsFolder -> 5 total"}));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ScanAssembly, AFolderThatCannotBeReadLeavesTheShortcutsAndOneWarning) {
  // Without PUBLIC, its desktop is never walked. "..lnk" gives the name ".".
  env.erase("PUBLIC");
  files["H\\Desktop"] = {"Zed.lnk", "..lnk"};
  targets = {{"H\\Desktop\\Zed.lnk", "C:\\Apps\\zed.exe"}, {"H\\Desktop\\..lnk", "C:\\Apps\\dot.exe"}};
  // A failed folder read is logged as its own warning and counted as 0, and the shortcut entries
  // still come back.
  folder = Error{"AppsFolder enumerate failed: Operation unavailable (0x800401E5)"};
  EXPECT_EQ(scan_app_library_with(sources()),
            (std::vector<AppEntry>{{".", "C:\\Apps\\dot.exe"}, {"Zed", "C:\\Apps\\zed.exe"}}));
  EXPECT_EQ(warnings, (std::vector<std::string>{"AppsFolder enumerate failed: Operation unavailable (0x800401E5)"}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "walk:Pub\\Desktop"), 0);
  EXPECT_EQ(calls.back(), "log:scanned installed apps: 2 from shortcuts + 0 from AppsFolder -> 2 total");
}

// With no environment nothing is walked, but both stages and the folder read still run, and the
// result is empty.
TEST_F(ScanAssembly, NothingAnywhereIsAnEmptyCatalog) {
  env.clear();
  EXPECT_TRUE(scan_app_library_with(sources()).empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"com", "com", "folder",
                                             "log:scanned installed apps: 0 from shortcuts + 0 from AppsFolder -> 0 total"}));
}

// The name is the stem unchanged, spaces kept and the .LNK case ignored. A file named just ".lnk"
// gives no entry at all.
TEST(ShortcutEntries, StemIsTheNameUnchanged) {
  ScanSources sources;
  sources.shortcut_target = [](const fs::path&) -> std::optional<std::string> { return "C:\\a\\tool.exe"; };
  const std::vector<fs::path> shortcuts = {path_from_utf8("C:\\x\\  Spaced  .lnk"), path_from_utf8("C:\\x\\T\u00f6\u00f6l.LNK"),
                                           path_from_utf8("C:\\x\\.lnk")};
  EXPECT_EQ(shortcut_entries(shortcuts, sources),
            (std::vector<AppEntry>{{"  Spaced  ", "C:\\a\\tool.exe"}, {"T\u00f6\u00f6l", "C:\\a\\tool.exe"}}));
}

}  // namespace
}  // namespace quorvane

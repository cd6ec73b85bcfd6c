/*
 * Tests resolve_app_file_with, which turns a picked file into an app id, a display name and an
 * optional icon path. An .exe path stands for itself. A .lnk file goes through the shortcut_target
 * source and must point at an .exe. A .url file is read through read_file and parsed by
 * parse_url_shortcut. The fixture supplies both sources: shortcut targets come from a map keyed by
 * file name, and real files live in a per-test folder under the temp directory.
 */
#include "system/app_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "system/file_read.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string outcome(const Result<ResolvedApp>& r) {
  if (!r) return "error:" + r.error();
  return r->app_id + " | " + r->name + " | " + r->icon_path.value_or("<none>");
}

class AppFile : public ::testing::Test {
 protected:
  // The test name is part of the folder name, so each test writes to its own folder.
  fs::path dir = fs::temp_directory_path() /
                 ("quorvane-app-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::map<std::string, std::optional<std::string>> shortcuts;  // file name -> target
  // read_file is the real reader. The shortcut lookup uses only the file name, so the folder part
  // of the path is ignored. A name mapped to nullopt is a shortcut with no target.
  AppFileSources sources{
      .read_file = read_file_bytes,
      .shortcut_target = [this](const fs::path& p) -> std::optional<std::string> {
        const auto it = shortcuts.find(p.filename().string());
        return it == shortcuts.end() ? std::nullopt : it->second;
      },
  };

  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string resolve(const fs::path& p) { return outcome(resolve_app_file_with(p, sources)); }
};

// These paths don't exist, so the outcome shows that no file is opened. The id is the path text
// unchanged. The name is the stem with its spaces kept: "  My App  .exe" gives "  My App  ", and "
// .exe" gives three spaces. Dots in folders and the extension's case don't matter.
TEST_F(AppFile, ProgramsStandForThemselvesWithoutOpeningTheFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Apps\\Tool.EXE", "C:\\Apps\\Tool.EXE | Tool | <none>"},
      {"D:/x/  My App  .exe", "D:/x/  My App  .exe |   My App   | <none>"},
      {"C:\\x\\   .exe", "C:\\x\\   .exe |     | <none>"},
      {"C:\\a.b\\calc.Exe", "C:\\a.b\\calc.Exe | calc | <none>"},
      {"C:\\x\\\u00c9diteur.exe", "C:\\x\\\u00c9diteur.exe | \u00c9diteur | <none>"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(resolve(fs::u8path(path)), expected) << path;
}

// Only .exe, .lnk and .url pass. A name that is only the extension, a trailing dot, ".exe" on a
// folder and a further suffix after .exe all get the same refusal.
TEST_F(AppFile, OnlyThreeExtensionsAreAccepted) {
  for (const char* path : {"C:\\x\\.url", "notes.txt", "C:\\x\\noext", "C:\\x\\name.", "C:\\x.exe\\folder",
                           "C:\\x\\app.exe.bak", "C:\\x\\.lnk"}) {
    EXPECT_EQ(resolve(fs::u8path(path)), "error:Pick an application (.exe) or a shortcut (.lnk / .url).") << path;
  }
}

// A target ending in .exe, in any case, is accepted and named after the shortcut's stem. A folder,
// another file type or a bare "exe" target is refused with one message, and a missing target gets
// a different one.
TEST_F(AppFile, ShortcutsResolveToTheirProgram) {
  shortcuts = {{"Editor.lnk", "C:\\Windows\\notepad.exe"},
               {"   .LNK", "C:\\Tools\\Calc.Exe"},
               {"Docs.lnk", "C:\\Users\\me\\Documents"},
               {"Read.lnk", "C:\\readme.txt"},
               {"Broken.lnk", std::nullopt},
               {"Short.lnk", "exe"}};
  EXPECT_EQ(resolve(dir / "Editor.lnk"), "C:\\Windows\\notepad.exe | Editor | <none>");
  EXPECT_EQ(resolve(dir / "   .LNK"), "C:\\Tools\\Calc.Exe | Calc | <none>");
  EXPECT_EQ(resolve(dir / "Docs.lnk"), "error:This shortcut does not point to an application (.exe).");
  EXPECT_EQ(resolve(dir / "Read.lnk"), "error:This shortcut does not point to an application (.exe).");
  EXPECT_EQ(resolve(dir / "Short.lnk"), "error:This shortcut does not point to an application (.exe).");
  EXPECT_EQ(resolve(dir / "Broken.lnk"), "error:This shortcut has no resolvable target.");

  // With no shortcut_target source, every .lnk is refused as readable only on Windows.
  sources.shortcut_target = {};
  EXPECT_EQ(resolve(dir / "Editor.lnk"), "error:Shortcut files (.lnk) can only be read on Windows.");
}

// Key names match without regard to case, leading spaces before a key are allowed, and values are
// trimmed. The first non-empty URL and IconFile win, even over a later group. The id is "url:"
// plus the address with its inner spaces kept. A stem of only spaces falls back to "Web shortcut",
// unlike .exe names.
TEST_F(AppFile, WebShortcutsGiveTheirAddressAndIcon) {
  EXPECT_EQ(resolve(write("Site.URL", "[InternetShortcut]\r\nurl=https://example.org/a b\r\n"
                                      "ICONFILE= C:\\icons\\site.ico \r\n[Other]\r\nURL=https://second.example/")),
            "url:https://example.org/a b | Site | C:\\icons\\site.ico");
  EXPECT_EQ(resolve(write("  Spaced  .url", "URL=\nURL=  \n  URL=https://later.example\nIconFile=")),
            "url:https://later.example |   Spaced   | <none>");
  EXPECT_EQ(resolve(write("   .url", "URL=https://x.example")), "url:https://x.example | Web shortcut | <none>");
  EXPECT_EQ(resolve(write("none.url", "[InternetShortcut]\nIconFile=a.ico\nURL=   \n")),
            "error:This .url shortcut has no URL target.");
  // Saved as UTF-16: no line reads as a key.
  EXPECT_EQ(resolve(write("wide.url", std::string("U\0R\0L\0=\0h\0t\0t\0p\0", 16))),
            "error:This .url shortcut has no URL target.");
}

// A failed read gives the reader's message with the system's os error code appended.
TEST_F(AppFile, UnreadableWebShortcutCarriesTheSystemText) {
  const std::string r = resolve(dir / "missing.url");
  EXPECT_TRUE(r.starts_with("error:Could not read shortcut: ")) << r;
  EXPECT_TRUE(r.ends_with(" (os error 2)")) << r;
}

TEST_F(AppFile, InvalidTextInThePath) {
  // The branch is chosen by the path's character type, so only one runs on a given platform.
  if constexpr (!std::is_same_v<fs::path::value_type, char>) {
    // A picker can hand over UTF-16 with an unpaired surrogate.
    const fs::path program(std::wstring(L"C:\\x\\") + wchar_t(0xD800) + L"app.exe");
    EXPECT_EQ(resolve(program), "error:That path is not valid text.");
  } else {
    // Invalid UTF-8 is refused whether it is in the file name or in a folder.
    EXPECT_EQ(resolve(fs::path("/x/\xff" "app.exe")), "error:That path is not valid text.");
    EXPECT_EQ(resolve(fs::path("/x\xff/App.exe")), "error:That path is not valid text.");
    // The extension and the address are readable; the stem is not, so the name is the default.
    EXPECT_EQ(resolve(write("\xff.url", "URL=https://example.org")), "url:https://example.org | Web shortcut | <none>");
  }
}

// A NUL anywhere is refused for all three extensions before anything is read, as the counting
// read_file shows. This holds even though the text before the NUL names a real shortcut.
TEST_F(AppFile, APathHoldingNulIsRefusedBeforeAnyFileIsOpened) {
  // Cut at the NUL, each would name a readable web shortcut.
  write("Site.url", "URL=https://example.org");
  int reads = 0;
  sources.read_file = [&](const fs::path& p) {
    ++reads;
    return read_file_bytes(p);
  };
  for (const std::string tail : {".url", ".exe", ".lnk"}) {
    // A one-character string of the path's own character type, so the same code builds narrow and
    // wide paths.
    const fs::path::string_type nul(1, fs::path::value_type{});
    const fs::path path = (dir / "Site.url").native() + nul + fs::path(tail).native();
    EXPECT_EQ(resolve(path), "error:That path holds a NUL character.") << tail;
  }
  EXPECT_EQ(reads, 0);
}

// Keys match without regard to case, and the first value of each key wins. A leading byte-order
// mark keeps the first line from reading as "URL". U+3000 around a value is trimmed. Keys holding
// other bytes don't match, and neither does a key with a space before `=`. Invalid bytes in a
// value become U+FFFD. The last line needs no newline, and only the first `=` splits a line.
TEST(ParseUrlShortcut, FirstNonEmptyValueOfEachKeyWins) {
  struct Case {
    std::string bytes;
    std::optional<std::string> url;
    std::optional<std::string> icon;
  };
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"URL=a\nURL=b\nIconFile=i\niconfile=j", "a", "i"},
      {"\xef\xbb\xbfURL=bom-eaten", std::nullopt, std::nullopt},  // the mark is not White_Space
      {"\u3000URL=ideographic\u3000", "ideographic", std::nullopt},
      {"UR\xc3\xa9L=x\nURL\xff=y\nIconFile\xc3=z", std::nullopt, std::nullopt},
      {"URL=bad \xff byte\r", "bad \ufffd byte", std::nullopt},
      {"Url = spaced", std::nullopt, std::nullopt},
      {"URL=last line without end", "last line without end", std::nullopt},
      {"IconFile=URL=x", std::nullopt, "URL=x"},
  };
  for (const Case& c : cases) {
    const UrlShortcut s = parse_url_shortcut(c.bytes);
    EXPECT_EQ(s.url, c.url) << c.bytes;
    EXPECT_EQ(s.icon_file, c.icon) << c.bytes;
  }
}

}  // namespace
}  // namespace quorvane

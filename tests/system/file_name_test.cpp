/*
 * Tests splitting a path into file stem and extension, and UTF-8 round trips. The extension comes
 * back with ASCII letters lower-cased, and the stem is null when the path text is not valid UTF-8.
 */
#include "system/file_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(FileName, ExtensionAndStem) {
  struct Case {
    const char* path;
    const char* extension;
    std::optional<std::string> stem;
  };
  // A name that starts with its only dot has no extension; a trailing dot gives an empty
  // extension. Both slash kinds separate folders, and only ASCII letters of the extension are
  // lowered ("ÉXE" gives "Éxe").
  const Case cases[] = {
      {"C:\\x\\Tool.LNK", "lnk", "Tool"},
      {"C:\\x\\.lnk", "", ".lnk"},
      {"C:\\x\\..lnk", "lnk", "."},
      {"C:\\x\\a.", "", "a"},
      {"C:\\x\\noext", "", "noext"},
      {"C:/x.d/app.exe.bak", "bak", "app.exe"},
      {"C:\\x.d\\folder", "", "folder"},
      {"  My App  .EXE", "exe", "  My App  "},
      {"C:\\x\\\u00c9diteur.\u00c9XE", "\u00c9xe", "\u00c9diteur"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const FileNameParts parts = split_file_name(path_from_utf8(c.path));
    EXPECT_EQ(parts.extension, c.extension) << c.path;
    EXPECT_EQ(parts.stem, c.stem) << c.path;
  }
}

TEST(FileName, Utf8RoundTripsThroughThePath) {
  const std::string text = "C:\\Users\\\u00e9\u4e2d\\\U0001F600.lnk";
  EXPECT_EQ(path_text(path_from_utf8(text)), text);
}

TEST(FileName, InvalidTextHasNone) {
  // Wide paths get a lone low surrogate and narrow ones a 0xFF byte. Either way the text is
  // invalid, but the ASCII extension is still found.
  if constexpr (!std::is_same_v<std::filesystem::path::value_type, char>) {
    const std::filesystem::path p(std::wstring(L"C:\\x\\") + wchar_t(0xDC00) + L"a.LNK");
    EXPECT_EQ(path_text(p), std::nullopt);
    const FileNameParts parts = split_file_name(p);
    EXPECT_EQ(parts.extension, "lnk");
    EXPECT_EQ(parts.stem, std::nullopt);
  } else {
    const std::filesystem::path p("/x/\xff" "a.LNK");
    EXPECT_EQ(path_text(p), std::nullopt);
    EXPECT_EQ(split_file_name(p).extension, "lnk");
    EXPECT_EQ(split_file_name(p).stem, std::nullopt);
  }
}

}  // namespace
}  // namespace quorvane

/*
 * Checks the resources linked into the executable named by QUORVANE_AGENT_EXE: its version
 * strings, the fixed version numbers, its manifest and its icon in several sizes. The test is
 * skipped when the build defines no such executable, and the version-string helper is compiled
 * only when it does.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

#ifdef QUORVANE_AGENT_EXE
// One string of the executable's version information, in its first translation.
std::wstring version_string(const std::vector<BYTE>& info, const std::wstring& name) {
  // Layout of one Translation entry: a language id followed by a code page, the two halves of a
  // StringFileInfo block name.
  struct Translation {
    WORD language;
    WORD code_page;
  }* translations = nullptr;
  UINT size = 0;
  // With no translation entry there is nothing to index, so a marker string is returned that fails
  // the comparison with a readable message.
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
      size < sizeof(Translation))
    return L"(no translation)";
  wchar_t key[128];
  // Each part is printed as four hex digits to form the block name; for example, language 0x0409
  // with code page 0x04b0 gives 040904b0.
  swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].code_page,
           name.c_str());
  wchar_t* value = nullptr;
  if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &size)) return L"(missing)";
  // value points into info, so it is copied into the returned wstring before info can go away.
  return value;
}
#endif

TEST(VersionResources, AgentExecutableNamesItselfAndItsVersion) {
#ifndef QUORVANE_AGENT_EXE
  GTEST_SKIP() << "quorvane-agent.exe is not part of this build (no WebView2 SDK)";
#else
  // A size of zero means the file has no version resource or could not be read.
  const DWORD size = GetFileVersionInfoSizeW(QUORVANE_AGENT_EXE, nullptr);
  ASSERT_GT(size, 0u) << "no version information in " << QUORVANE_AGENT_EXE;
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(QUORVANE_AGENT_EXE, 0, size, info.data()));
  EXPECT_EQ(version_string(info, L"ProductName"), L"Quorvane Agent");
  EXPECT_EQ(version_string(info, L"FileDescription"), L"Quorvane Agent");
  EXPECT_EQ(version_string(info, L"CompanyName"), L"quorfen");
  EXPECT_EQ(version_string(info, L"FileVersion"), L"0.3.2");
  EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.3.2");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  // MAKELONG takes the low word first, so MAKELONG(3, 0) expects 0 in the high word and 3 in the
  // low one, and MAKELONG(0, 2) expects 2 high and 0 low.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(3, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(3, 0));

  // The manifest is there too (resource type 24, id 1), asking for per-monitor DPI.
  HMODULE image = LoadLibraryExW(QUORVANE_AGENT_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // The image is loaded as a data file only, so none of the agent's code runs; its resources are
  // read from the mapped file.
  ASSERT_NE(image, nullptr);
  HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  // The manifest's bytes carry no terminator, so the string takes its length from SizeofResource.
  const char* text = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
  const std::string xml(text, SizeofResource(image, manifest));
  EXPECT_NE(xml.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(xml.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  // The program's icon, in the sizes the shell asks for.
  EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  // For each size, LoadImageW picks from icon group 1 the image best suited to it; a null handle
  // fails the row for that size.
  for (int size : {16, 32, 48, 256})
    EXPECT_NE(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR), nullptr) << size;
  FreeLibrary(image);
#endif
}

}  // namespace

#pragma once
// Shortcut fixtures made under Wine the way a user's system has them: .lnk files saved
// through IShellLinkW and IPersistFile, in a private folder that the scan roots' variables
// (APPDATA, ProgramData, USERPROFILE, PUBLIC) point into for the test's duration.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system/file_name.hpp"
#include "system/windows/com_apartment.hpp"
#include "system/windows/com_ptr.hpp"

namespace quorvane::windows::testing {

namespace fs = std::filesystem;

inline std::wstring wide(const std::string& utf8) { return path_from_utf8(utf8).native(); }

// Saves a shortcut at `lnk` whose stored path is `target`.
inline void make_shortcut(const fs::path& lnk, const fs::path& target) {
  const ComApartment com;
  fs::create_directories(lnk.parent_path());
  ComPtr<IShellLinkW> link;
  ASSERT_TRUE(SUCCEEDED(
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())));
  ASSERT_TRUE(SUCCEEDED(link->SetPath(target.c_str())));
  ComPtr<IPersistFile> file;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())));
  ASSERT_TRUE(SUCCEEDED(file->Save(lnk.c_str(), TRUE))) << lnk.string();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a Unix program under Wine, which starts Unix programs named by their Z: path. The
// handle it gives for one cannot be waited for, so the caller polls for the effect.
inline void run_unix(const std::string& command_line) {
  std::wstring command = wide(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

inline bool wait_for_existence(const fs::path& path, bool exists) {
  for (int i = 0; i < 200; ++i) {
    if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == exists) return true;
    Sleep(50);
  }
  return false;
}

inline std::string unix_name(const fs::path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  // GetProcAddress answers with a generic function type: void(*)() is the one the compiler
  // takes as "any function" on the way to the real type.
  const auto convert = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!convert) return {};
  const char* name = convert(path.c_str());
  return name ? name : "";
}

// A private folder for the test, with the scan roots' variables pointing into it; the
// variables get their old values back afterwards.
class ScanFolders : public ::testing::Test {
 protected:
  fs::path root;

  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    root = fs::path(temp) / (L"quorvane-scan-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             wide(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, folder] : std::map<std::wstring, std::wstring>{
             {L"APPDATA", L"Roaming"}, {L"ProgramData", L"ProgramData"}, {L"USERPROFILE", L"Profile"}, {L"PUBLIC", L"Public"}}) {
      saved_[name] = read_variable(name);
      set_variable(name, (root / folder).wstring());
    }
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
    for (const std::string& link : unix_links_) run_unix("Z:\\bin\\rm -f \"" + link + "\"");
    for (const fs::path& link : links_) {
      RemoveDirectoryW(link.c_str());
      EXPECT_TRUE(wait_for_existence(link, false)) << "link left behind: " << link.string();
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // A link at `link` to the folder `target`, removed again after the test (before the
  // folder, which a recursive removal would otherwise enter through the link). Wine 8's
  // CreateSymbolicLinkW reports success and makes nothing, so there the link is a Unix
  // symbolic link, which Wine shows as a folder.
  void make_folder_link(const fs::path& link, const fs::path& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
        GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
      links_.push_back(link);
      return;
    }
    const std::string unix_target = unix_name(target);
    const std::string unix_parent = unix_name(link.parent_path());
    ASSERT_FALSE(unix_target.empty() || unix_parent.empty()) << "no symbolic links here";
    unix_links_.push_back(unix_parent + "/" + link.filename().string());
    run_unix("Z:\\bin\\ln -s \"" + unix_target + "\" \"" + unix_links_.back() + "\"");
    links_.push_back(link);
    ASSERT_TRUE(wait_for_existence(link, true)) << "ln did not make " << unix_links_.back();
  }

  static void set_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }

  fs::path start_menu(const wchar_t* folder) const {
    return root / folder / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs";
  }
  fs::path desktop(const wchar_t* folder) const { return root / folder / L"Desktop"; }
  fs::path app(const std::string& name) const { return root / L"Apps" / wide(name); }

 private:
  static std::optional<std::wstring> read_variable(const std::wstring& name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    if (length == 0 || length >= 32768) return std::nullopt;
    return std::wstring(buffer, length);
  }
  std::map<std::wstring, std::optional<std::wstring>> saved_;
  std::vector<fs::path> links_;
  std::vector<std::string> unix_links_;
};

}  // namespace quorvane::windows::testing

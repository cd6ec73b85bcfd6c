// make_shortcut LNK TARGET: saves a shell shortcut at LNK (environment variables such as
// %APPDATA% expanded, folders made) whose stored path is TARGET. Windows only; the
// integration tests run it under Wine to give the agent a Start menu and a desktop.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

std::wstring expand(const wchar_t* text) {
  std::wstring out(32768, L'\0');
  const DWORD length = ExpandEnvironmentStringsW(text, out.data(), static_cast<DWORD>(out.size()));
  out.resize(length > 0 ? length - 1 : 0);
  return out;
}

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "make_shortcut: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_shortcut LNK TARGET\n");
    return 2;
  }
  const std::wstring lnk = expand(argv[1]);
  const std::wstring target = expand(argv[2]);
  const std::wstring folder = lnk.substr(0, lnk.find_last_of(L"\\/"));
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);

  if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) return fail("CoInitializeEx", hr);
  IShellLinkW* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return fail("CoCreateInstance", hr);
  if (hr = link->SetPath(target.c_str()); FAILED(hr)) return fail("SetPath", hr);
  IPersistFile* file = nullptr;
  if (hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)); FAILED(hr)) {
    return fail("QueryInterface", hr);
  }
  hr = file->Save(lnk.c_str(), TRUE);
  file->Release();
  link->Release();
  CoUninitialize();
  return FAILED(hr) ? fail("Save", hr) : 0;
}

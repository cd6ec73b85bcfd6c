// missing_runtime_check.exe <quorvane-agent.exe>: starts the agent where no WebView2
// Runtime exists (Wine, under Xvfb), waits for its message box, prints and checks the
// message, presses OK and checks that the agent then ends with a failure code.
// Exit 0 when all holds.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// The message box's text: its static control (id 0xFFFF in every message box).
std::wstring box_text(HWND box) {
  wchar_t buffer[2048] = {};
  GetDlgItemTextW(box, 0xFFFF, buffer, 2048);
  return buffer;
}

bool fail(const char* what) {
  std::printf("FAIL: %s\n", what);
  return false;
}

bool check(wchar_t* agent) {
  std::wstring command = L"\"" + std::wstring(agent) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return fail("could not start the agent");

  HWND box = nullptr;
  for (int i = 0; i < 600 && !box; ++i) {
    box = FindWindowW(L"#32770", L"Quorvane Agent");
    if (!box && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  if (!box) {
    TerminateProcess(process.hProcess, 99);
    return fail("the agent showed no message box titled \"Quorvane Agent\"");
  }
  const std::wstring text = box_text(box);
  std::printf("message: %s\n", utf8(text).c_str());
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    return fail("the agent did not end after its message");
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit code: %lu\n", code);
  bool ok = true;
  if (code == 0) ok = fail("the agent ended with code 0");
  if (text.find(L"Microsoft Edge WebView2 Runtime") == std::wstring::npos)
    ok = fail("the message does not name the WebView2 Runtime");
  if (text.find(L"Install") == std::wstring::npos) ok = fail("the message does not say what to do");
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: missing_runtime_check <quorvane-agent.exe>\n");
    return 2;
  }
  const bool ok = check(argv[1]);
  std::printf("%s\n", ok ? "PASS" : "FAILED");
  return ok ? 0 : 1;
}

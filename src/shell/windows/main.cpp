// quorvane-agent.exe: the agent in the notification area, its window a WebView2 page.

#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/data_folder.hpp"
#include "shell/page_commands.hpp"
#include "shell/setup.hpp"
#include "core/server.hpp"
#include "shell/windows/page_messages.hpp"
#include "shell/windows/tray_icon.hpp"
#include "shell/windows/webview_window.hpp"
#include "shell/windows/wide_text.hpp"
#include "shell/windows/windows_shell.hpp"

#include <nlohmann/json.hpp>

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quorvane;
using namespace quorvane::windows;

// Logs go to the debugger and, where the program was started from a console or with its
// output redirected, to stderr.
void install_log_sink() {
  log::set_sink(
      [](log::Level level, std::string_view target, std::string_view message) {
        const std::string line =
            std::string(log::level_name(level)) + " " + std::string(target) + ": " + std::string(message) + "\n";
        OutputDebugStringW(wide(line).c_str());
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      },
      log::Level::Info);
}

// Tells the user why the agent can't run and ends the process with a failure code.
[[noreturn]] void fail_start(const std::string& message) {
  log::error(log::kApp, "{}", message);
  MessageBoxW(nullptr, wide(message).c_str(), L"Quorvane Agent", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  std::_Exit(1);
}

std::vector<std::string> process_arguments() {
  int count = 0;
  std::vector<std::string> args;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);
  }
  return args;
}

HICON load_icon(int size) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (auto icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0)))
    return icon;
  return LoadIconW(nullptr, IDI_APPLICATION);
}

WebViewWindow::Handlers window_handlers(const std::shared_ptr<WindowsShell>& shell,
                                        std::unique_ptr<PageContext>& page) {
  WebViewWindow::Handlers handlers;
  handlers.resource = [](std::string_view) -> std::optional<PageResource> { return std::nullopt; };
  handlers.content_security_policy = "default-src 'self'";
  handlers.on_message = [shell, &page](std::string message) {
    if (page) shell->send_to_page(handle_page_message(*page, message));
  };
  handlers.on_drop = [shell](std::vector<std::string> paths) {
    nlohmann::json payload = {{"paths", paths}};
    shell->emit("quorvane://drag-drop", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  handlers.on_fatal = [](std::string message) {
    fail_start("Quorvane Agent could not show its window: " + message);
  };
  return handlers;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  install_log_sink();
  // WebView2 and the shell's drag and drop need a single-threaded apartment here.
  if (FAILED(OleInitialize(nullptr))) fail_start("Quorvane Agent could not start: COM is unavailable.");

  // Without the runtime there is no window, so nothing else starts either (no tray icon
  // that can't show anything, no sign-in entry for a program that can't run).
  auto runtime_version = webview_runtime_version();
  if (!runtime_version) fail_start(runtime_version.error());
  log::info(log::kApp, "WebView2 Runtime {}", runtime_version.value());

  auto shell = std::make_shared<WindowsShell>();
  rt::Runtime runtime;
  // The page's calls are served once setup has built the agent's state.
  std::unique_ptr<PageContext> page;

  const auto folder = data_folder();
  std::optional<std::filesystem::path> web_data;
  if (folder) web_data = *folder / "WebView2";
  const HICON big_icon = load_icon(32), small_icon = load_icon(16);
  auto window = WebViewWindow::create(big_icon, small_icon, web_data, window_handlers(shell, page));
  if (!window) fail_start(window.error());
  shell->set_main_window(window->get());

  std::unique_ptr<TrayIcon> tray;
  auto state = load_agent_state(folder);
  bool desired_autostart, auto_listen;
  {
    auto settings = state->settings->lock();
    desired_autostart = settings->autostart;
    auto_listen = settings->auto_listen;
  }
  auto enabled = shell->autostart_enabled();
  if (desired_autostart != (enabled && *enabled)) {
    auto changed = desired_autostart ? shell->enable_autostart() : shell->disable_autostart();
    if (!changed) log::warn(log::kApp, "could not sync autostart registration: {}", changed.error());
  }
  auto made = TrayIcon::create(big_icon, L"Quorvane Agent",
                               {[shell] { shell->show_main_window(); }, [] { PostQuitMessage(0); }});
  if (!made) fail_start("Quorvane Agent could not start: " + made.error());
  tray = std::move(*made);
  bool autostarted = false;
  for (const auto& arg : process_arguments())
    if (arg == "--autostart") autostarted = true;
  if (!autostarted) shell->show_main_window();
  if (auto_listen) {
    if (auto started = start_server(shell, *state, runtime); !started)
      log::warn(log::kApp, "auto-listen on launch failed: {}", started.error());
  }
  page = std::make_unique<PageContext>(PageContext{shell, *state, runtime});

  MSG message;
  int exit_code = 0;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (message.message == WM_QUIT) exit_code = static_cast<int>(message.wParam);
  // "Quit" ends the process as it is: the server, the sessions and the advert end with it.
  tray.reset();
  std::fflush(stderr);
  std::_Exit(exit_code);
}

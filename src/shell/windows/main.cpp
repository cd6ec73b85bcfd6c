// quorvane-agent.exe: the agent in the notification area, its window a WebView2 page.

#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/data_folder.hpp"
#include "shell/page_commands.hpp"
#include "shell/setup.hpp"
#include "shell/stderr_log.hpp"
#include "shell/web_assets.hpp"
#include "shell/windows/tray_icon.hpp"
#include "shell/windows/webview_window.hpp"
#include "system/windows/wide_text.hpp"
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

// Tells the user why the agent can't run and ends the process with a failure code.
[[noreturn]] void fail_start(const std::string& message) {
  log::error(log::kApp, "{}", message);
  MessageBoxW(nullptr, to_wide(message).c_str(), L"Quorvane Agent", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  std::_Exit(1);
}

std::vector<std::string> process_arguments() {
  int count = 0;
  std::vector<std::string> args;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(from_wide(argv[i]));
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

WebViewWindow::Handlers window_handlers(const std::shared_ptr<WindowsShell>& shell, PageContext& page) {
  WebViewWindow::Handlers handlers;
  handlers.resource = [](std::string_view path) -> std::optional<PageResource> {
    auto asset = find_web_asset(path);
    if (!asset) return std::nullopt;
    return PageResource{asset->mime_type, asset->is_text, asset->bytes};
  };
  if (auto bridge = find_web_asset(kBridgeScriptPath)) handlers.bridge_script = std::string(bridge->text());
  handlers.content_security_policy = std::string(kContentSecurityPolicy);
  handlers.on_message = [shell, &page](std::string message) {
    // Every answer comes on the main thread (start_agent's later, through its queue).
    handle_page_message(page, message, [shell](std::string answer) { shell->send_to_page(answer); });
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
  // Where the program was started from a console or with its output redirected.
  install_stderr_log();
  // WebView2 and the shell's drag and drop need a single-threaded apartment here.
  if (FAILED(OleInitialize(nullptr))) fail_start("Quorvane Agent could not start: COM is unavailable.");

  // Without the runtime there is no window, so nothing else starts either (no tray icon
  // that can't show anything, no sign-in entry for a program that can't run).
  auto runtime_version = webview_runtime_version();
  if (!runtime_version) fail_start(runtime_version.error());
  log::info(log::kApp, "WebView2 Runtime {}", runtime_version.value());

  auto shell = std::make_shared<WindowsShell>();
  rt::Runtime runtime;
  PageContext page{shell, nullptr, &runtime};

  const auto folder = data_folder();
  std::optional<std::filesystem::path> web_data;
  if (folder) web_data = *folder / "WebView2";
  const HICON big_icon = load_icon(32), small_icon = load_icon(16);
  auto window = WebViewWindow::create(big_icon, small_icon, web_data, window_handlers(shell, page));
  if (!window) fail_start(window.error());
  shell->set_main_window(window->get());

  std::unique_ptr<TrayIcon> tray;
  const auto args = process_arguments();
  StartupOptions options;
  options.data_folder = folder;
  options.launched_by_autostart = launched_by_autostart(std::vector<std::string_view>(args.begin(), args.end()));
  options.build_tray = [&]() -> Result<void> {
    auto made = TrayIcon::create(big_icon, L"Quorvane Agent",
                                 {[shell] { shell->show_main_window(); }, [] { PostQuitMessage(0); }});
    if (!made) return Error{made.error()};
    tray = std::move(*made);
    return {};
  };
  auto state = setup_agent(shell, runtime, options);
  if (!state) fail_start("Quorvane Agent could not start: " + state.error());
  page.state = state->get();

  MSG message;
  int exit_code = 0;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (message.message == WM_QUIT) exit_code = static_cast<int>(message.wParam);
  // "Quit" ends the process as it is: the server, the sessions and the advert end with it.
  // A change whose save failed gets its last try (the retries end with the process).
  (void)(*state)->save_retry.save_now();
  tray.reset();
  std::fflush(stderr);
  std::_Exit(exit_code);
}

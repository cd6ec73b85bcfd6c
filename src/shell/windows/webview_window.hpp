#pragma once
// The main window: a hidden top-level window that hosts the page in WebView2. Main thread
// only (a single-threaded apartment, as WebView2 requires), except where said.

#include "base/result.hpp"

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::windows {

// The WebView2 runtime's version, or the message that tells the user what is missing (the
// loader beside the executable, or the runtime itself). Called before any window exists.
Result<std::string> webview_runtime_version();

// One file for the page.
struct PageResource {
  std::string_view mime_type;
  bool is_text = false;  // sent with "; charset=utf-8"
  std::span<const unsigned char> bytes;
};

class WebViewWindow {
 public:
  struct Handlers {
    // The file for a request path ("/index.html"), none for 404. Main thread.
    std::function<std::optional<PageResource>(std::string_view path)> resource;
    // The script added to every document before the page's own (the bridge).
    std::string bridge_script;
    std::string content_security_policy;
    // A call from the page (its JSON text), only from a document of the page's origin.
    std::function<void(std::string message_json)> on_message;
    // Files dropped on the page: their local paths.
    std::function<void(std::vector<std::string> paths)> on_drop;
    // The web view could not be made after all: the user has been told; end the process.
    std::function<void(std::string message)> on_fatal;
  };

  // Creates the hidden window (420 x 640 logical pixels, centred, dark title bar, the
  // icon) and starts making the web view in it; the page loads when that completes.
  static Result<std::unique_ptr<WebViewWindow>> create(HICON big_icon, HICON small_icon,
                                                      std::optional<std::filesystem::path> user_data_folder,
                                                      Handlers handlers);
  ~WebViewWindow();
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  HWND hwnd() const;
  // Sends one message to the page; dropped while the web view is not ready.
  bool post_json(const std::string& json);

 private:
  struct Impl;
  explicit WebViewWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::windows

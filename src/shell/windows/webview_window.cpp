/*
 * Hosts the agent page in a top-level Win32 window through WebView2, with WebView2Loader.dll
 * loaded from beside the executable. create registers the class, makes the window, centres and
 * sizes it for its DPI, then starts an asynchronous chain: environment, controller, settings,
 * event handlers, bridge script, and only then navigation to the page origin. Requests to that
 * origin are answered from handlers.resource. Page messages go to on_message, or to on_drop when
 * files are attached, and any failure in the chain goes to on_fatal. Impl holds the window and the
 * COM objects, and window_proc reaches it through GWLP_USERDATA.
 */
#include "shell/windows/webview_window.hpp"

#include "system/windows/com_ptr.hpp"
#include "base/log.hpp"
#include "shell/page_origin.hpp"
#include "shell/windows/executable_path.hpp"
#include "system/windows/wide_text.hpp"
#include "text/os_error.hpp"

#include <dwmapi.h>
#include <shlwapi.h>

#include "webview2_uuids.h"

#include <atomic>
#include <utility>

namespace quorvane::windows {

namespace {

constexpr wchar_t kWindowClass[] = L"QuorvaneAgentWindow";
// Logical client sizes at 96 DPI, scaled to the window's DPI with MulDiv: at 144 DPI the default
// 420 x 640 becomes 630 x 960.
constexpr int kWidth = 420, kHeight = 640, kMinWidth = 380, kMinHeight = 560;
// The same colour the controller gets as its default background in on_controller.
constexpr COLORREF kBackground = RGB(0x09, 0x09, 0x0c);
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// DWMWA_USE_IMMERSIVE_DARK_MODE (Windows 10 20H1 and later).
constexpr DWORD kDarkModeAttribute = 20;

using CreateEnvironment = decltype(&::CreateCoreWebView2EnvironmentWithOptions);
using GetVersion = decltype(&::GetAvailableCoreWebView2BrowserVersionString);

// Resolved once; error is non-empty exactly when the DLL or either export is missing, and then the
// pointers must not be called.
struct Loader {
  CreateEnvironment create_environment = nullptr;
  GetVersion get_version = nullptr;
  std::string error;
};

// The loader DLL beside the executable, by its full path (never a search of the PATH).
const Loader& loader() {
  static const Loader loaded = [] {
    Loader l;
    const auto folder = executable_folder();
    // With no executable folder, the path falls back to the current directory.
    const std::wstring path = to_wide(folder.value_or(".")) + L"\\WebView2Loader.dll";
    // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies resolve from its folder
    // first.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
      l.error = "Quorvane Agent can't show its window: WebView2Loader.dll is missing from " + folder.value_or("its folder") +
                " (" + text::last_os_error_text() + "). Reinstall Quorvane Agent.";
      return l;
    }
    // Through void*: FARPROC's own type never matches an export's real signature.
    l.create_environment = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    l.get_version = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    if (!l.create_environment || !l.get_version)
      l.error = "Quorvane Agent can't show its window: WebView2Loader.dll is damaged. Reinstall Quorvane Agent.";
    return l;
  }();
  return loaded;
}

std::string runtime_missing(HRESULT hr) {
  return "Quorvane Agent needs the Microsoft Edge WebView2 Runtime to show its window, and it was not found on this "
         "PC.\n\nInstall the WebView2 Runtime from Microsoft, then start Quorvane Agent again.\n\nDetails: " +
         text::hresult_text(hr);
}

// A string the SDK allocated with CoTaskMemAlloc.
class CoString {
 public:
  // CoTaskMemFree accepts null, so a string that was never filled is fine to destroy.
  ~CoString() { CoTaskMemFree(s_); }
  LPWSTR* put() { return &s_; }
  // A null string reads as empty.
  std::wstring_view view() const { return s_ ? std::wstring_view(s_) : std::wstring_view(); }

 private:
  LPWSTR s_ = nullptr;
};

// Implements one of the SDK's handler interfaces (IUnknown plus one Invoke) with a lambda.
template <class Sig>
struct InvokeOf;
// Deduces the interface and Invoke's parameter types from the member pointer &I::Invoke, so one
// template implements every handler interface.
template <class I, class... A>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE I::*)(A...)> {
  template <class F>
  class Handler final : public I {
   public:
    explicit Handler(F f) : f_(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      if (iid == __uuidof(IUnknown) || iid == __uuidof(I)) {
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --refs_;
      if (left == 0) delete this;
      return left;
    }
    // Nothing may escape into the web view's callbacks.
    HRESULT STDMETHODCALLTYPE Invoke(A... args) override {
      try {
        // The lambda's HRESULT becomes the callback's result; only std::exception is caught and
        // turned into E_FAIL.
        return f_(args...);
      } catch (const std::exception& e) {
        log::error(log::kApp, "web view callback failed: {}", e.what());
        return E_FAIL;
      }
    }

   private:
    // Starts at one: the reference that make_handler hands back.
    std::atomic<ULONG> refs_{1};
    F f_;
  };
};

// A new handler object holding one reference, which the caller hands over with `Owned`.
template <class I, class F>
I* make_handler(F f) {
  using Impl = typename InvokeOf<decltype(&I::Invoke)>::template Handler<F>;
  return new Impl(std::move(f));
}

// Passes a handler to an add_/Create call and drops this side's reference afterwards.
template <class I>
class Owned {
 public:
  explicit Owned(I* p) : p_(p) {}
  // Releases the creator's reference at scope end; the SDK call holds its own if it keeps the
  // handler.
  ~Owned() { p_->Release(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  operator I*() const { return p_; }

 private:
  I* p_;
};

RECT centred_window_rect(HWND window, UINT dpi) {
  // Scales the client size to the DPI, then grows it to the outer size for the overlapped frame.
  RECT rect{0, 0, MulDiv(kWidth, dpi, 96), MulDiv(kHeight, dpi, 96)};
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  // Centres the window in the monitor's work area; a window larger than the area gets a position
  // before the area's left or top edge.
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  return RECT{x, y, x + width, y + height};
}

}  // namespace

// Owned by WebViewWindow; the SDK callbacks capture this Impl's pointer, so they rely on it
// staying alive as long as the web view.
struct WebViewWindow::Impl {
  Handlers handlers;
  HWND window = nullptr;
  HBRUSH background = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void resize_web_view();
  void start_web_view(const std::optional<std::filesystem::path>& user_data_folder);
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* created);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* created);
  void configure_settings();
  void add_event_handlers();
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void receive(ICoreWebView2WebMessageReceivedEventArgs* args);
  void fail(const std::string& step, HRESULT hr);
};

Result<std::string> webview_runtime_version() {
  const Loader& l = loader();
  if (!l.error.empty()) return Error{l.error};
  CoString version;
  const HRESULT hr = l.get_version(nullptr, version.put());
  // A success with an empty version is also treated as a missing runtime, reported as file not
  // found.
  if (FAILED(hr) || version.view().empty())
    return Error{runtime_missing(FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))};
  return from_wide(version.view());
}

WebViewWindow::WebViewWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebViewWindow::~WebViewWindow() {
  // The controller is closed first, so the web view goes before its parent window.
  if (impl_->controller) impl_->controller->Close();
  if (impl_->window) {
    // Detaching the Impl first keeps messages sent during DestroyWindow from reaching it.
    SetWindowLongPtrW(impl_->window, GWLP_USERDATA, 0);
    DestroyWindow(impl_->window);
  }
  if (impl_->background) DeleteObject(impl_->background);
}

HWND WebViewWindow::hwnd() const { return impl_->window; }

bool WebViewWindow::post_json(const std::string& json) {
  if (!impl_->webview) return false;
  return SUCCEEDED(impl_->webview->PostWebMessageAsJson(to_wide(json).c_str()));
}

Result<std::unique_ptr<WebViewWindow>> WebViewWindow::create(HICON big_icon, HICON small_icon,
                                                             std::optional<std::filesystem::path> user_data_folder,
                                                             Handlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->handlers = std::move(handlers);
  impl->background = CreateSolidBrush(kBackground);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &Impl::window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = big_icon;
  window_class.hIconSm = small_icon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = impl->background;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"Could not create the main window: " + text::last_os_error_text()};
  // impl.get() is the creation parameter, so window_proc attaches the Impl at WM_NCCREATE, before
  // CreateWindowExW has returned.
  impl->window = CreateWindowExW(kExStyle, kWindowClass, L"Quorvane Agent", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, impl.get());
  if (!impl->window) return Error{"Could not create the main window: " + text::last_os_error_text()};

  const BOOL dark = TRUE;
  // The result is ignored; a system without the attribute keeps its usual frame.
  DwmSetWindowAttribute(impl->window, kDarkModeAttribute, &dark, sizeof(dark));
  if (big_icon) SendMessageW(impl->window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  if (small_icon) SendMessageW(impl->window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  // The window must exist first, so that its monitor and DPI can be queried.
  const RECT rect = centred_window_rect(impl->window, GetDpiForWindow(impl->window));
  SetWindowPos(impl->window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);

  // Returns before the web view exists; the rest of the chain runs in callbacks through the
  // message loop, and post_json returns false until on_controller has stored the web view.
  impl->start_web_view(user_data_folder);
  return std::unique_ptr<WebViewWindow>(new WebViewWindow(std::move(impl)));
}

LRESULT CALLBACK WebViewWindow::Impl::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Impl*>(create->lpCreateParams);
    // window is set here because messages arrive before CreateWindowExW returns the handle.
    self->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages before WM_NCCREATE, and after the destructor detaches the Impl, get default handling.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->on_message(message, wparam, lparam);
}

LRESULT WebViewWindow::Impl::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // Closing only hides: the agent lives on in the tray until "Quit".
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_GETMINMAXINFO: {
      const UINT dpi = GetDpiForWindow(window);
      // The minimum client size, 380 x 560 at 96 DPI, is scaled like the default size and then
      // converted to an outer size for the tracking limit.
      RECT rect{0, 0, MulDiv(kMinWidth, dpi, 96), MulDiv(kMinHeight, dpi, 96)};
      AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{rect.right - rect.left, rect.bottom - rect.top};
      return 0;
    }
    case WM_DPICHANGED: {
      // lparam carries the system's suggested rectangle for the new DPI; applying it resizes the
      // window for the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // The web view is hidden while the window is minimised and shown again on any other size
      // change.
      if (controller) controller->put_IsVisible(wparam != SIZE_MINIMIZED);
      resize_web_view();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller) controller->NotifyParentWindowPositionChanged();
      // break rather than return, so DefWindowProcW still handles the move.
      break;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void WebViewWindow::Impl::resize_web_view() {
  if (!controller) return;
  RECT client{};
  GetClientRect(window, &client);
  controller->put_Bounds(client);
}

void WebViewWindow::Impl::fail(const std::string& step, HRESULT hr) {
  const std::string message = step + " (" + text::hresult_text(hr) + ").";
  log::error(log::kApp, "{}", message);
  if (handlers.on_fatal) handlers.on_fatal(message);
}

void WebViewWindow::Impl::start_web_view(const std::optional<std::filesystem::path>& user_data_folder) {
  // An absent folder becomes an empty string and then null, which leaves the user data location to
  // WebView2.
  const std::wstring folder = user_data_folder ? user_data_folder->wstring() : std::wstring();
  Owned handler(make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Environment* created) { return on_environment(result, created); }));
  const HRESULT hr =
      loader().create_environment(nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, handler);
  if (FAILED(hr)) fail("Could not start the WebView2 Runtime", hr);
}

HRESULT WebViewWindow::Impl::on_environment(HRESULT result, ICoreWebView2Environment* created) {
  if (FAILED(result) || !created) {
    fail("Could not start the WebView2 Runtime", FAILED(result) ? result : E_FAIL);
    // S_OK even on failure: the failure is reported through fail, not back to the SDK.
    return S_OK;
  }
  environment = created;
  Owned handler(make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this](HRESULT r, ICoreWebView2Controller* c) { return on_controller(r, c); }));
  // The controller is created as a child of this window.
  const HRESULT hr = environment->CreateCoreWebView2Controller(window, handler);
  if (FAILED(hr)) fail("Could not create the web view", hr);
  return S_OK;
}

HRESULT WebViewWindow::Impl::on_controller(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || !created) {
    fail("Could not create the web view", FAILED(result) ? result : E_FAIL);
    return S_OK;
  }
  controller = created;
  HRESULT hr = controller->get_CoreWebView2(webview.put());
  if (FAILED(hr)) {
    fail("Could not create the web view", hr);
    return S_OK;
  }
  ComPtr<ICoreWebView2Controller2> controller2;
  // ICoreWebView2Controller2 is optional; without it the web view keeps its default background.
  if (SUCCEEDED(controller.as(controller2))) {
    // The page's own background, so that no white flashes before it paints.
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 0x09, 0x09, 0x0c});
  }
  configure_settings();
  add_event_handlers();
  // Sizes the new controller to the client area, since a WM_SIZE may have come before it existed.
  resize_web_view();

  // The bridge must exist before the page's first script runs, so it is added before the
  // first navigation.
  Owned added(make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [this](HRESULT r, LPCWSTR) {
        if (FAILED(r)) {
          fail("Could not add the page bridge", r);
          return S_OK;
        }
        // Navigation starts only in this completion, after the script has been registered.
        const std::wstring start = to_wide(kPageOrigin) + L"/index.html";
        if (const HRESULT n = webview->Navigate(start.c_str()); FAILED(n)) fail("Could not open the page", n);
        return S_OK;
      }));
  // An empty bridge script still goes through this call, so navigation still follows it.
  hr = webview->AddScriptToExecuteOnDocumentCreated(to_wide(handlers.bridge_script).c_str(), added);
  if (FAILED(hr)) fail("Could not add the page bridge", hr);
  return S_OK;
}

void WebViewWindow::Impl::configure_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  // Without settings none of them is applied, and the chain carries on.
  if (FAILED(webview->get_Settings(settings.put()))) return;
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // Needed for both WebMessageReceived and post_json.
  settings->put_IsWebMessageEnabled(TRUE);
  ComPtr<ICoreWebView2Settings3> settings3;
  // F5, Ctrl+F, Ctrl+P and the like would act on the page as on a web site.
  if (SUCCEEDED(settings.as(settings3))) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  ComPtr<ICoreWebView2Settings5> settings5;
  if (SUCCEEDED(settings.as(settings5))) settings5->put_IsPinchZoomEnabled(FALSE);
}

void WebViewWindow::Impl::add_event_handlers() {
  EventRegistrationToken token{};
  const std::wstring filter = to_wide(kPageOrigin) + L"/*";
  // Only requests under kPageOrigin reach serve; the filter covers every resource context.
  webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview->add_WebResourceRequested(
      Owned(make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            serve(args);
            return S_OK;
          })),
      &token);

  // Only the page's own origin may be shown: a link or a dropped file elsewhere is refused.
  webview->add_NavigationStarting(
      Owned(make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoString uri;
            // A URI that can't be read is cancelled as well.
            if (FAILED(args->get_Uri(uri.put())) || !is_page_uri(from_wide(uri.view()))) args->put_Cancel(TRUE);
            return S_OK;
          })),
      &token);
  webview->add_NewWindowRequested(
      Owned(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // Handled without a new window given: nothing opens.
            args->put_Handled(TRUE);
            return S_OK;
          })),
      &token);
  webview->add_WebMessageReceived(
      Owned(make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            receive(args);
            return S_OK;
          })),
      &token);
}

void WebViewWindow::Impl::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoString uri;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Uri(uri.put()))) return;
  const auto path = page_request_path(from_wide(uri.view()));
  // A URI that page_request_path rejects gets no response set here.
  if (!path) return;
  std::optional<PageResource> resource;
  if (handlers.resource) resource = handlers.resource(*path);

  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!resource) {
    environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain",
                                           response.put());
  } else {
    // Text resources add charset=utf-8; every 200 response carries the policy, nosniff and
    // no-store.
    std::string headers = "Content-Type: " + std::string(resource->mime_type) +
                          (resource->is_text ? "; charset=utf-8" : "") +
                          "\r\nContent-Security-Policy: " + handlers.content_security_policy +
                          "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
    // SHCreateMemStream copies the bytes into its own stream, so the resource may go out of scope
    // afterwards.
    IStream* body = SHCreateMemStream(resource->bytes.data(), static_cast<UINT>(resource->bytes.size()));
    environment->CreateWebResourceResponse(body, 200, L"OK", to_wide(headers).c_str(), response.put());
    // This side's reference is dropped once the response has been created.
    if (body) body->Release();
  }
  // A failed response creation leaves the request without a response from here.
  if (response) args->put_Response(response.get());
}

void WebViewWindow::Impl::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source;
  // Only the page itself may call the agent; a document from anywhere else is ignored.
  if (FAILED(args->get_Source(source.put())) || !is_page_uri(from_wide(source.view()))) {
    log::warn(log::kApp, "ignored a web message from {}", from_wide(source.view()));
    return;
  }
  // A drop posts the dropped files as additional objects beside its message.
  ComPtr<ICoreWebView2WebMessageReceivedEventArgs2> args2;
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  UINT32 count = 0;
  // Compared with S_OK exactly; a runtime without the interface falls through to the plain message
  // path.
  if (args->QueryInterface(__uuidof(ICoreWebView2WebMessageReceivedEventArgs2),
                           reinterpret_cast<void**>(args2.put())) == S_OK &&
      SUCCEEDED(args2->get_AdditionalObjects(objects.put())) && objects && SUCCEEDED(objects->get_Count(&count)) &&
      count > 0) {
    std::vector<std::string> paths;
    for (UINT32 i = 0; i < count; ++i) {
      ComPtr<IUnknown> object;
      ComPtr<ICoreWebView2File> file;
      CoString path;
      // Objects that are not files, or whose path can't be read, are skipped.
      if (SUCCEEDED(objects->GetValueAtIndex(i, object.put())) && SUCCEEDED(object.as(file)) &&
          SUCCEEDED(file->get_Path(path.put())))
        paths.push_back(from_wide(path.view()));
    }
    // When none of the objects is a file, nothing is sent, and the return still drops the message.
    if (!paths.empty() && handlers.on_drop) handlers.on_drop(std::move(paths));
    return;
  }
  CoString json;
  if (FAILED(args->get_WebMessageAsJson(json.put()))) return;
  // The message is passed on as JSON text, unparsed; a string the page posted arrives as a quoted
  // JSON string.
  if (handlers.on_message) handlers.on_message(from_wide(json.view()));
}

}  // namespace quorvane::windows

#include "shell/gtk/main_window.hpp"

#include "base/log.hpp"
#include "core/pairing/pairing_token.hpp"
#include "core/pairing/secret_compare.hpp"
#include "shell/bridge.hpp"
#include "shell/web_assets.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace quorvane::gtk {
namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 640;
constexpr int kMinWidth = 380;
constexpr int kMinHeight = 560;
constexpr GdkRGBA kBackground{0x09 / 255.0, 0x09 / 255.0, 0x0c / 255.0, 1.0};
// The longest the window waits for its page before it shows anyway.
constexpr guint kPageWaitSeconds = 5;

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = is_page_uri(uri) && path ? find_web_asset(path) : std::nullopt;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not part of the agent's page: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes live in the executable for the whole run: no copy, nothing to free.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  const std::string type(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string content_type = type + (asset->is_text ? "; charset=utf-8" : "");
  const std::string policy(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Only the page itself may be shown; links elsewhere and new windows are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (is_page_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (GList* item = webkit_context_menu_get_items(menu); item;) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    item = item->next;
    if (webkit_context_menu_item_get_stock_action(entry) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
      webkit_context_menu_remove(menu, entry);
  }
  return FALSE;
}

// WebKitGTK tells the handler of a script message neither the frame nor the document that
// sent it, and every frame of the view can post to the handler. So the bridge, which runs
// in the top frame alone, is handed a key made for this window as `bridgeKey` and puts it
// before each message; no other frame and no page script can know it.
std::string bridge_script(const std::string& key) {
  auto asset = find_web_asset(kBridgeScriptPath);
  const std::string bridge = asset ? std::string(asset->text()) : std::string();
  return "((bridgeKey) => {\n" + bridge + "\n})('" + key + "');\n";
}

std::string new_bridge_key() {
  if (auto key = random_hex_64()) return *key;
  // The system's random source failed: GLib's generator, seeded from it, still gives a key
  // that no page can read or guess.
  gchar* uuid = g_uuid_string_random();
  std::string key(uuid);
  g_free(uuid);
  return key;
}

}  // namespace

bool is_page_uri(const char* uri) { return uri && std::strncmp(uri, "quorvane://app/", 15) == 0; }

MainWindow::MainWindow(PageMessageHandler on_message, bool allow_automation)
    : on_message_(std::move(on_message)), bridge_key_(new_bridge_key()) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Quorvane Agent");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry minimum{};
  minimum.min_width = kMinWidth;
  minimum.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #09090c; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  build_view(allow_automation);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));  // the window itself stays hidden until shown
  connect_window_signals();
  connect_drag_signals();
}

void MainWindow::build_view(bool allow_automation) {
  // Ephemeral: the page keeps nothing on disk (no caches, cookies or storage files).
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_file, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kPageScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvane", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quorvane", G_CALLBACK(on_script_message), this);
  const std::string script = bridge_script(bridge_key_);
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Drawn without the GPU compositor: a small page that paints in one step as soon as the
  // window maps, where the compositor's first frame comes a good half second after it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, "is-controlled-by-automation", allow_automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  webkit_web_view_set_background_color(view_, &kBackground);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  // A view that is not mapped does not paint, so the window shows when the page has
  // loaded: from there the first frame follows at once. A page that can no longer load
  // does not hold it back.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<MainWindow*>(self)->page_ready();
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<MainWindow*>(self)->page_ready();
                   }),
                   this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(trim_context_menu), nullptr);

  if (allow_automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "quorvane-agent");
                       webkit_application_info_set_version(info, 0, 3, 2);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          return static_cast<MainWindow*>(self)->view_;
                                        }),
                                        self);
                     }),
                     this);
  }
  // The view holds its own reference to the context.
  g_object_unref(context);
}

void MainWindow::connect_window_signals() {
  // Closing never ends the agent: it hides the window while the tray can bring it back,
  // and minimises it otherwise, so that the agent stays within the user's reach.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     if (static_cast<MainWindow*>(self)->close_hides_) gtk_widget_hide(w);
                     else gtk_window_iconify(GTK_WINDOW(w));
                     return TRUE;
                   }),
                   this);
  g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<MainWindow*>(self)->visible_ = true;
                   }),
                   this);
  g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<MainWindow*>(self)->visible_ = false;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     static_cast<MainWindow*>(self)->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer self) {
                     static_cast<MainWindow*>(self)->focused_ = gtk_window_is_active(GTK_WINDOW(w));
                   }),
                   this);
}

void MainWindow::connect_drag_signals() {
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
}

void MainWindow::load() {
  webkit_web_view_load_uri(view_, kPageUri);
  page_wait_source_ = g_timeout_add_seconds(kPageWaitSeconds, +[](gpointer self) -> gboolean {
    auto* window = static_cast<MainWindow*>(self);
    window->page_wait_source_ = 0;
    window->page_ready();
    return G_SOURCE_REMOVE;
  }, this);
}

void MainWindow::page_ready() {
  if (page_ready_) return;
  page_ready_ = true;
  if (page_wait_source_ != 0) g_source_remove(page_wait_source_);
  page_wait_source_ = 0;
  if (show_pending_) present();
  show_pending_ = false;
}

void MainWindow::show() {
  if (page_ready_) present();
  else show_pending_ = true;
}

void MainWindow::present() {
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::show_minimised() {
  if (shown_or_showing()) return;
  // Mapped minimised: nothing of it shows until the user opens it, by then painted.
  gtk_window_iconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
}

Shell::WindowState MainWindow::state() const {
  return Shell::WindowState{visible_.load(), minimized_.load(), focused_.load()};
}

void MainWindow::deliver(const std::string& message) {
  if (!g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
  // The message is an argument, never part of the script's text. A page that is not
  // loaded yet (or not listening) simply misses it; it reads a snapshot when it loads.
  webkit_web_view_call_async_javascript_function(view_, "window.__QUORVANE_RECEIVE__(message)", -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void MainWindow::emit_to_page(std::string_view event, std::string_view payload_json) {
  deliver(event_message(event, payload_json));
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  JSCContext* js = jsc_value_get_context(value);
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  // Only the page's own top-level document may call the agent: the view must show the page,
  // and the message must come through its bridge (the key, see bridge_script).
  const gchar* shown = webkit_web_view_get_uri(window->view_);
  const std::string& key = window->bridge_key_;
  if (!is_page_uri(shown) || message.size() < key.size() ||
      !constant_time_equals(std::string_view(message).substr(0, key.size()), key)) {
    log::warn(log::kApp, "ignored a script message that did not come from the page's bridge (shown: {})",
              shown ? shown : "nothing");
    webkit_script_message_reply_return_error_message(reply, "Only the agent's page may call the agent.");
    return TRUE;
  }
  message.erase(0, key.size());
  // start_agent answers later: the reply and its script context are kept until then.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto answered = std::make_shared<bool>(false);
  window->on_message_(std::move(message), [reply, js, answered](std::string answer) {
    if (*answered) return;
    *answered = true;
    JSCValue* result = jsc_value_new_string(js, answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

gboolean MainWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->emit_to_page(window->dragging_ ? "quorvane://drag-over" : "quorvane://drag-enter", "null");
  window->dragging_ = true;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;  // the view's own handling would open the file as a page
}

void MainWindow::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // GTK also sends a leave right before a drop; the page only removes its highlight.
  window->dragging_ = false;
  window->emit_to_page("quorvane://drag-leave", "null");
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean MainWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void MainWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                              guint time, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files, and only names the page can hold as text.
      gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
      if (path && g_utf8_validate(path, -1, nullptr)) paths.push_back(path);
      g_free(path);
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  window->dragging_ = false;
  nlohmann::ordered_json payload;
  payload["paths"] = std::move(paths);
  window->emit_to_page("quorvane://drag-drop", payload.dump());
  g_signal_stop_emission_by_name(widget, "drag-data-received");
}

}  // namespace quorvane::gtk

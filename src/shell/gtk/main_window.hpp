#pragma once
// The agent's one window ("main"): a GTK window holding a WebKitGTK view that shows the
// embedded front end from the quorvane:// scheme. Main thread only, except state(), which
// reads flags kept from GTK's signals and may be called from any thread.

#include "core/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <string>

namespace quorvane::gtk {

// One message from the page and the way to answer it (main thread, exactly once, maybe later).
using PageMessageHandler = std::function<void(std::string message, std::function<void(std::string)> answer)>;

// Where the front end lives; nothing else may be shown in the window.
inline constexpr const char* kPageScheme = "quorvane";
inline constexpr const char* kPageUri = "quorvane://app/index.html";
bool is_page_uri(const char* uri);

class MainWindow {
 public:
  // `allow_automation` lets WebKitWebDriver drive the view: for tests only.
  MainWindow(PageMessageHandler on_message, bool allow_automation);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Starts loading the front end; the window stays hidden or shown as it is.
  void load();
  // Shows, unminimises and focuses the window. Before the page has loaded, the window is
  // shown once it has (or once a few seconds have passed), so it never maps empty.
  void show();
  // Shows the window minimised, unless it is shown or about to be.
  void show_minimised();
  // Whether closing the window hides it (while the tray can bring it back) or minimises it.
  void set_close_hides(bool hides) { close_hides_ = hides; }
  bool shown_or_showing() const { return visible_ || show_pending_; }
  // Hands a bridge message ({"event","payload"}) to the page, as data.
  void deliver(const std::string& message);
  // The page's own events of the window (file drags).
  void emit_to_page(std::string_view event, std::string_view payload_json);
  Shell::WindowState state() const;

  GtkWidget* widget() const { return window_; }

 private:
  void build_view(bool allow_automation);
  void connect_window_signals();
  void page_ready();
  void present();
  void connect_drag_signals();

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer self);

  PageMessageHandler on_message_;
  const std::string bridge_key_;  // proves a script message came through the page's bridge
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool dragging_ = false;
  bool page_ready_ = false;
  bool show_pending_ = false;
  guint page_wait_source_ = 0;
  bool close_hides_ = false;

  std::atomic<bool> visible_{false};
  std::atomic<bool> minimized_{false};
  std::atomic<bool> focused_{false};
};

}  // namespace quorvane::gtk

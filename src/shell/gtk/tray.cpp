#include "shell/gtk/tray.hpp"

#include "base/log.hpp"
#include "shell/gtk/icons.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::gtk {
namespace {

// AppIndicator names its image by theme folder and icon name: the folder of the picture's
// file, and the file's name without ".png".
std::optional<std::filesystem::path> icon_folder() {
  auto file = tray_picture_file();
  if (!file) return std::nullopt;
  return file->parent_path();
}

// libayatana-appindicator can miss its registration with the tray for good: when it sees
// the tray watcher's name before its own bus connection is ready, it neither registers nor
// falls back, and the process has no tray icon (started hidden, no way to the window). So
// while a watcher is on the bus and hasn't confirmed the icon a few seconds after it was
// made, the icon is made again.
constexpr guint kRegistrationCheckSeconds = 4;
constexpr int kMaxAttempts = 5;

bool tray_watcher_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      1000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean present = FALSE;
  g_variant_get(reply, "(b)", &present);
  g_variant_unref(reply);
  return present;
}

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(TrayMenuHandler on_menu, TrayReachHandler on_reach)
      : on_menu_(std::move(on_menu)), on_reach_(std::move(on_reach)) {}

  ~IndicatorTray() override {
    if (check_source_ != 0) g_source_remove(check_source_);
    if (report_source_ != 0) g_source_remove(report_source_);
  }

  Result<void> build() {
    if (auto made = make_indicator(); !made) return made;
    if (tray_watcher_present()) {
      check_source_ = g_timeout_add_seconds(kRegistrationCheckSeconds, &IndicatorTray::check_registered, this);
    } else {
      // Told from the main loop, once the caller has the tray in hand.
      report_source_ = g_idle_add(+[](gpointer self) -> gboolean {
        auto& tray = *static_cast<IndicatorTray*>(self);
        tray.report_source_ = 0;
        if (!tray.registered_) tray.report(false);
        return G_SOURCE_REMOVE;
      }, this);
    }
    return {};
  }

 private:
  Result<void> make_indicator() {
    menu_ = gtk_menu_new();
    GtkWidget* show = add_item("show", "Show / Open");
    add_item("quit", "Quit");
    gtk_widget_show_all(menu_);

    const auto folder = icon_folder();
    indicator_ = app_indicator_new("main-tray", folder ? "quorvane-tray" : "application-x-executable",
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) return Error{"Could not create the tray icon."};
    if (folder) app_indicator_set_icon_theme_path(indicator_, folder->c_str());
    else log::warn(log::kApp, "tray image not available; using a themed icon");
    app_indicator_set_title(indicator_, "Quorvane Agent");
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_secondary_activate_target(indicator_, show);
    registered_ = false;
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                       auto& tray = *static_cast<IndicatorTray*>(self);
                       tray.registered_ = connected;
                       // A lost host is told at once; a first answer that is missing is
                       // told by the registration check once it gives up.
                       if (connected || tray.reported_ == true) tray.report(connected);
                     }),
                     this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    ++attempts_;
    return {};
  }

  static gboolean check_registered(gpointer data) {
    auto& self = *static_cast<IndicatorTray*>(data);
    if (self.registered_ || self.attempts_ >= kMaxAttempts || !tray_watcher_present()) {
      self.check_source_ = 0;
      if (!self.registered_) self.report(false);
      return G_SOURCE_REMOVE;
    }
    log::warn(log::kApp, "the tray has not taken the icon; making it again");
    // Disposing takes the stale item off the bus, whatever references the library kept; a
    // late answer to it must not count for its successor.
    g_signal_handlers_disconnect_by_data(self.indicator_, &self);
    g_object_run_dispose(G_OBJECT(self.indicator_));
    g_object_unref(self.indicator_);
    if (!self.make_indicator()) {
      self.check_source_ = 0;
      self.report(false);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  void report(bool shown) {
    if (reported_ == shown) return;
    reported_ = shown;
    on_reach_(shown);
  }

  GtkWidget* add_item(const char* id, const char* label) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_object_set_data_full(G_OBJECT(item), "quorvane-id", g_strdup(id), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "quorvane-id"));
                       static_cast<IndicatorTray*>(self)->on_menu_(id ? id : "");
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    return item;
  }

  TrayMenuHandler on_menu_;
  TrayReachHandler on_reach_;
  std::optional<bool> reported_;
  guint report_source_ = 0;
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  bool registered_ = false;
  int attempts_ = 0;
  guint check_source_ = 0;
};

}  // namespace

Result<std::unique_ptr<Tray>> build_tray(TrayMenuHandler on_menu, TrayReachHandler on_reach) {
  auto tray = std::make_unique<IndicatorTray>(std::move(on_menu), std::move(on_reach));
  if (auto built = tray->build(); !built) return Error{built.error()};
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace quorvane::gtk

#include "shell/gtk/notification.hpp"

#include "shell/gtk/icons.hpp"

#include <libnotify/notify.h>

#include <string>

namespace quorvane::gtk {
namespace {

struct Activation {
  std::function<void()> run;
};

}  // namespace

bool init_notifications() { return notify_init("Quorvane Agent"); }

Result<void> show_notification(std::string_view title, std::string_view text, std::function<void()> on_activate) {
  if (!notify_is_initted() && !init_notifications()) return Error{"no notification service"};
  // Servers may read the body as markup: a phone's name like "<b>" must show as typed.
  const std::string plain(text);
  gchar* body = g_markup_escape_text(plain.c_str(), -1);
  const std::string summary(title);
  // The agent's own picture, as a file URI (the form the notification servers all take).
  gchar* icon = nullptr;
  if (auto picture = tray_picture_file()) icon = g_filename_to_uri(picture->c_str(), nullptr, nullptr);
  NotifyNotification* notification = notify_notification_new(summary.c_str(), body, icon);
  g_free(icon);
  g_free(body);
  notify_notification_set_app_name(notification, "Quorvane Agent");
  notify_notification_add_action(
      notification, "default", "Show", +[](NotifyNotification*, char*, gpointer data) {
        static_cast<Activation*>(data)->run();
      },
      new Activation{std::move(on_activate)}, +[](gpointer data) { delete static_cast<Activation*>(data); });
  // Kept alive until the server closes it, so that the action can still arrive.
  g_signal_connect(notification, "closed", G_CALLBACK(+[](NotifyNotification* n, gpointer) { g_object_unref(n); }),
                   nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(notification, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    g_object_unref(notification);
    return Error{message};
  }
  return {};
}

}  // namespace quorvane::gtk

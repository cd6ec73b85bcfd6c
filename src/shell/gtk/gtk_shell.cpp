#include "shell/gtk/gtk_shell.hpp"

#include "base/log.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/notification.hpp"

#include <gtk/gtk.h>

#include <thread>

namespace quorvane::gtk {
namespace {

// Runs a task on the GTK main loop; any thread, never waits.
void post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

GtkShell::GtkShell(MainWindow& window) : window_(window), autostart_(XdgAutostart::for_current_user()) {}

bool GtkShell::emit(std::string_view event, std::string payload_json) {
  // Workers emit too (the server start that listen-on-launch waits for among them): post,
  // never wait for the main thread.
  post([this, message = event_message(event, payload_json)] { window_.deliver(message); });
  return true;
}

std::optional<Shell::WindowState> GtkShell::main_window_state() { return window_.state(); }

Result<void> GtkShell::show_toast(std::string_view title, std::string_view text) {
  // Called on a runtime worker; libnotify is used from the main thread only, so the outcome
  // is logged there.
  post([this, title = std::string(title), text = std::string(text)] {
    auto shown = show_notification(title, text, [this] { show_main_window(); });
    if (!shown) log::warn(log::kServer, "pairing toast failed: {}", shown.error());
  });
  return {};
}

void GtkShell::show_main_window() { window_.show(); }

void GtkShell::post_to_main(std::function<void()> task) { post(std::move(task)); }

void GtkShell::pick_file(FileDialog dialog, FilePicked on_picked) {
  // Shown after the command has answered, like every other dialog request.
  post([this, dialog = std::move(dialog), on_picked = std::move(on_picked)]() mutable {
    // The title and the one filter; transient for the agent's window, so that the desktop
    // keeps it above that window and with it, but not modal: the page goes on meanwhile.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        dialog.title.c_str(), GTK_WINDOW(window_.widget()), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, dialog.filter_name.c_str());
    for (const auto& extension : dialog.extensions) {
      // Matched in any letter case: "*.[eE][xX][eE]".
      std::string pattern = "*.";
      for (char c : extension) pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    auto* callback = new FilePicked(std::move(on_picked));
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                       std::unique_ptr<FilePicked> picked_callback(static_cast<FilePicked*>(data));
                       std::optional<std::filesystem::path> picked;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                           picked = std::filesystem::path(name);
                           g_free(name);
                         }
                       }
                       g_object_unref(native);
                       // Resolving may read the file: off the main thread, as the callback expects.
                       std::thread([cb = std::move(*picked_callback), picked] { cb(picked); }).detach();
                     }),
                     callback);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

Result<bool> GtkShell::autostart_enabled() {
  if (!autostart_) return Error{autostart_.error()};
  return autostart_->enabled();
}

Result<void> GtkShell::enable_autostart() {
  if (!autostart_) return Error{autostart_.error()};
  return autostart_->enable();
}

Result<void> GtkShell::disable_autostart() {
  if (!autostart_) return Error{autostart_.error()};
  return autostart_->disable();
}

}  // namespace quorvane::gtk

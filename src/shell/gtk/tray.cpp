#include "shell/gtk/tray.hpp"

#include "base/log.hpp"
#include "core/file_io.hpp"
#include "shell/gtk/icons.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::gtk {
namespace {

// AppIndicator names its image by theme folder and icon name, so the built-in picture is
// written to a folder of this user's own first (the same bytes every time).
std::optional<std::filesystem::path> icon_folder() {
  auto icon = find_icon("tray-32.png");
  if (!icon) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) / "quorvane-agent";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::nullopt;
  if (!replace_file(folder / "quorvane-tray.png", icon->text())) return std::nullopt;
  return folder;
}

class IndicatorTray final : public Tray {
 public:
  explicit IndicatorTray(TrayMenuHandler on_menu) : on_menu_(std::move(on_menu)) {}

  Result<void> build() {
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
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

 private:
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
  GtkWidget* menu_ = nullptr;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<Tray>> build_tray(TrayMenuHandler on_menu) {
  auto tray = std::make_unique<IndicatorTray>(std::move(on_menu));
  if (auto built = tray->build(); !built) return Error{built.error()};
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace quorvane::gtk

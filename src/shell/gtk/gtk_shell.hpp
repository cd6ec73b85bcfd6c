#pragma once
// The Linux desktop shell behind the core's Shell interface: the GTK window, the pairing
// notification, the file dialog and the XDG autostart entry.

#include "core/shell.hpp"
#include "shell/xdg_autostart.hpp"

#include <memory>

namespace quorvane::gtk {

class MainWindow;

class GtkShell final : public Shell {
 public:
  explicit GtkShell(MainWindow& window);

  bool emit(std::string_view event, std::string payload_json) override;
  std::optional<WindowState> main_window_state() override;
  Result<void> show_toast(std::string_view title, std::string_view text) override;
  void show_main_window() override;
  void post_to_main(std::function<void()> task) override;
  void pick_file(FileDialog dialog, FilePicked on_picked) override;
  Result<bool> autostart_enabled() override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;

 private:
  MainWindow& window_;
  Result<XdgAutostart> autostart_;
};

}  // namespace quorvane::gtk

// quorvane-agent: the Linux desktop agent. A tray icon and one window whose page is the
// embedded front end; the agent core underneath. Ends only through the tray's "Quit".
//
// Arguments: "--autostart" (the sign-in entry's) keeps the window hidden at start, or
// minimised where no tray shows the icon.
// "--test-allow-automation" lets WebKitWebDriver drive the window; tests only.

#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/data_folder.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/icons.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/notification.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/setup.hpp"
#include "shell/stderr_log.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quorvane;

// The runtime's threads may be in the middle of anything (a session, a store write, the
// advert): the process ends without unwinding them. Stores replace their files by rename,
// so nothing written is ever half there.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

void set_window_icon(GtkWidget* window) {
  auto icon = gtk::find_icon("window-16.png");
  if (!icon) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, icon->bytes.data(), icon->bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_icon(GTK_WINDOW(window), gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

struct Agent {
  rt::Runtime runtime;
  PageContext page;
  std::unique_ptr<gtk::MainWindow> window;
  std::shared_ptr<gtk::GtkShell> shell;
  std::unique_ptr<gtk::Tray> tray;
  std::unique_ptr<AgentState> state;
  bool launched_by_autostart = false;
  bool told_no_tray = false;
};

void on_tray_menu_event(Agent& agent, std::string_view id) {
  if (id == "show") agent.shell->show_main_window();
  if (id == "quit") {
    // A change whose save failed gets its last try (the retries end with the process).
    if (agent.state) (void)agent.state->save_retry.save_now();
    end_process(0);
  }
}

// Without a tray to bring it back, a hidden window would leave the agent running out of
// the user's reach: the window is minimised instead of hidden (and shown minimised now if
// it is hidden) until a tray host takes the icon.
void on_tray_reach(Agent& agent, bool shown) {
  agent.window->set_close_hides(shown);
  if (shown) return;
  if (!agent.told_no_tray) {
    agent.told_no_tray = true;
    log::warn(log::kApp,
              "no tray shows the agent's icon (no StatusNotifier host took it): the window is "
              "minimised instead of hidden, on closing and on a start with --autostart");
  }
  if (!agent.window->shown_or_showing()) agent.window->show_minimised();
}

// Runs once, when the main loop is ready; the loop waits for it (listening on launch
// included). A tray that can't be built ends the process.
gboolean setup(gpointer data) {
  auto& agent = *static_cast<Agent*>(data);
  StartupOptions options{data_folder(), agent.launched_by_autostart, [&agent]() -> Result<void> {
                           auto tray = gtk::build_tray([&agent](std::string_view id) { on_tray_menu_event(agent, id); },
                                                       [&agent](bool shown) { on_tray_reach(agent, shown); });
                           if (!tray) return Error{tray.error()};
                           agent.tray = std::move(*tray);
                           return {};
                         },
                         std::nullopt};
  auto state = setup_agent(agent.shell, agent.runtime, options);
  if (!state) {
    log::error(log::kApp, "start-up failed: {}", state.error());
    end_process(1);
  }
  agent.state = std::move(*state);
  agent.page.state = agent.state.get();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  install_stderr_log();
  const std::vector<std::string> args(argv, argv + argc);
  const std::vector<std::string_view> arg_views(args.begin(), args.end());
  const bool allow_automation = std::ranges::find(args, "--test-allow-automation") != args.end();
  gtk_init(&argc, &argv);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  if (!gtk::init_notifications()) log::warn(log::kApp, "no desktop notification service");

  // Lives until the process ends; never destroyed (see end_process).
  auto* agent = new Agent;
  agent->launched_by_autostart = launched_by_autostart(arg_views);
  agent->window = std::make_unique<gtk::MainWindow>(
      [agent](std::string message, std::function<void(std::string)> answer) {
        handle_page_message(agent->page, message, std::move(answer));
      },
      allow_automation);
  set_window_icon(agent->window->widget());
  agent->shell = std::make_shared<gtk::GtkShell>(*agent->window);
  agent->page.app = agent->shell;
  agent->page.runtime = &agent->runtime;
  agent->window->load();

  g_idle_add_full(G_PRIORITY_HIGH, setup, agent, nullptr);
  gtk_main();
  end_process(0);
}

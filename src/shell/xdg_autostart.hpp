#pragma once
// The sign-in registration of Linux desktops: an XDG autostart entry
// "<config home>/autostart/com.quorfen.quorvane.agent.desktop" that starts the program
// with "--autostart". Enabled means the entry exists and is not marked Hidden=true (how
// desktops record a user who switched it off); enabling writes it whole again.

#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// One argument of an Exec key, quoted and escaped as the desktop-entry rules ask: inside
// double quotes, `"`, backquote, `$` and `\` get a backslash, `%` is doubled; then the
// value's own escapes (`\` doubled, line breaks and tabs as \n, \r, \t).
std::string desktop_exec_argument(std::string_view argument);

// Runs the program named by its first argument: how the entry starts a program whose path
// the desktop's readers would not find as its own Exec program.
inline constexpr std::string_view kEnvProgram = "/usr/bin/env";

// The Exec value that starts `executable` with "--autostart", or why the desktop's launchers
// could not start it from any entry.
Result<std::string> autostart_exec_value(std::string_view executable);

// The entry's text for the program at `executable`, or the Exec value's error.
Result<std::string> autostart_entry_text(std::string_view executable);

// Whether an entry's text leaves it enabled: no "Hidden=true" in its [Desktop Entry] group.
bool autostart_entry_enabled(std::string_view entry_text);

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; none without a home.
std::optional<std::filesystem::path> xdg_config_home();

class XdgAutostart {
 public:
  XdgAutostart(std::filesystem::path entry, std::string executable)
      : entry_(std::move(entry)), executable_(std::move(executable)) {}

  // The entry under the user's config home for the running program.
  static Result<XdgAutostart> for_current_user();

  const std::filesystem::path& entry() const { return entry_; }

  Result<bool> enabled() const;
  Result<void> enable() const;   // creates the folder, replaces the file whole; writes
                                 // nothing for a path that no entry can start
  Result<void> disable() const;  // removes the file; a missing one is fine

 private:
  std::filesystem::path entry_;
  std::string executable_;
};

}  // namespace quorvane

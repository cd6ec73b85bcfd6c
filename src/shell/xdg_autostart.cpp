#include "shell/xdg_autostart.hpp"

#include "core/stores/file_io.hpp"
#include "shell/data_folder.hpp"

#include <cstdlib>
#include <system_error>


namespace quorvane {
namespace {

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The Exec value is a string value too, whose own escapes apply on top.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\r': value += "\\r"; break;
      case '\t': value += "\\t"; break;
      default: value += c;
    }
  }
  return value;
}

Result<std::string> autostart_exec_value(std::string_view executable) {
  // The desktop's two usual readers of the entry, GLib (gio launch, GNOME's session) and
  // systemd's autostart generator, look for the Exec program under its text before "%%" is
  // read back as "%", while an argument is read back whole. So a program whose path holds
  // "%" goes to env as an argument, which runs it as written (env would take a "=" in it for
  // a variable). The generator also writes "$", "`" and "\" into its unit behind
  // backslashes that systemd keeps: no entry starts a path that holds one of those.
  const auto holds = [executable](char c) { return executable.find(c) != std::string_view::npos; };
  const bool percent = holds('%');
  std::string refused;
  const auto refuse = [&refused](std::string_view what) {
    refused += (refused.empty() ? "" : " or ") + std::string(what);
  };
  if (holds('$')) refuse("\"$\"");
  if (holds('`')) refuse("\"`\"");
  if (holds('\\')) refuse("\"\\\"");
  if (percent && holds('=')) refuse("\"%\" with \"=\"");
  if (!refused.empty())
    return Error{"Desktop autostart can't start a program whose path holds " + refused +
                 "; move the agent to another folder to start it with the PC."};
  const std::string program = desktop_exec_argument(executable);
  return (percent ? std::string(kEnvProgram) + " " + program : program) + " --autostart";
}

Result<std::string> autostart_entry_text(std::string_view executable) {
  auto exec = autostart_exec_value(executable);
  if (!exec) return Error{exec.error()};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvane Agent\n"
         "Exec=" + *exec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_enabled(std::string_view text) {
  bool in_main_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    if (trim_blanks(line.substr(0, eq)) == "Hidden" && trim_blanks(line.substr(eq + 1)) == "true") return false;
  }
  return true;
}

std::optional<std::filesystem::path> xdg_config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

Result<XdgAutostart> XdgAutostart::for_current_user() {
  auto config = xdg_config_home();
  if (!config) return Error{"Neither XDG_CONFIG_HOME nor HOME is set."};
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"Could not find the program's own path: " + error_text(ec)};
  return XdgAutostart(*config / "autostart" / (std::string(kBundleIdentifier) + ".desktop"), exe.string());
}

Result<bool> XdgAutostart::enabled() const {
  std::error_code ec;
  if (!std::filesystem::exists(entry_, ec)) {
    if (ec) return Error{error_text(ec)};
    return false;
  }
  auto text = read_whole_file(entry_);
  if (!text) return Error{"Could not read " + entry_.string()};
  return autostart_entry_enabled(*text);
}

Result<void> XdgAutostart::enable() const {
  std::error_code ec;
  std::filesystem::create_directories(entry_.parent_path(), ec);
  if (ec) return Error{error_text(ec)};
  auto text = autostart_entry_text(executable_);
  if (!text) return Error{text.error()};
  return replace_file(entry_, *text);
}

Result<void> XdgAutostart::disable() const {
  std::error_code ec;
  std::filesystem::remove(entry_, ec);
  if (ec) return Error{error_text(ec)};
  return {};
}

}  // namespace quorvane

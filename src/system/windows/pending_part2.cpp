// What the Windows backend answers until launching, open windows, media keys, power
// actions, icons, the window hook and the media session are built: the same answers as
// the stand-in of builds without a backend.
#include "system/app_file.hpp"
#include "system/launch_rules.hpp"
#include "system/windows/operations.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {

Result<bool> launch_target(std::string_view target) {
  if (target.starts_with(kAumidPrefix)) {
    return Error{"Could not launch app (AUMID \"" + std::string(target.substr(kAumidPrefix.size())) + "\")"};
  }
  if (target.starts_with(kUrlPrefix)) {
    auto url = validate_url_target(target.substr(kUrlPrefix.size()));
    if (!url) return Error{url.error()};
    return Error{"Could not open \"" + *url + "\""};
  }
  auto path = validate_target(target);
  if (!path) return Error{path.error()};
  return Error{"Could not launch \"" + *path + "\": Starting programs is not supported by this build."};
}

std::vector<OpenApp> list_open_apps() { return {}; }

Result<void> send_media_key(SystemAction action) {
  if (!is_media_key_action(action)) return Error{"Not a media/volume key action."};
  return Error{"Media keys are not supported on this platform."};
}

Result<void> run_power_action(SystemAction action) {
  if (is_media_key_action(action)) return Error{"Not a power action."};
  return Error{"Power actions are not supported on this platform."};
}

std::optional<std::vector<std::uint8_t>> icon_png(const Shared<ManualAppStore>&, IconCache&, std::string_view) {
  return std::nullopt;
}

WindowHook start_window_hook(std::function<void()>) { return WindowHook{}; }

NowPlaying query_now_playing() { return NowPlaying{}; }

void focus_window(NativeWindow) {}

}  // namespace quorvane::windows

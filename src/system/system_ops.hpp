#pragma once
// The one interface through which the agent acts on the PC, and the records that cross it.
// One object per server run, held through a shared handle by the pre-warm thread, every
// session's command dispatch and the open-windows watcher. Every operation is synchronous,
// may block its caller (shell, file system, process start) and may be entered by several
// threads at once; none takes a lock of the caller's. All texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quorvane {

struct AppCatalog;  // system/app_catalog.hpp

// One application of the catalog.
struct AppEntry {
  std::string name;    // display name
  std::string app_id;  // executable path, "aumid:" + user-model id, or "url:" + URL
  friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

// One running application that has a switchable top-level window.
struct OpenApp {
  std::string app_id;  // full path of the process's executable image
  std::string name;    // that file's name without ".exe", letter case kept
  bool is_foreground = false;
  friend bool operator==(const OpenApp&, const OpenApp&) = default;
};

// The actions of the phone command system_action; the values are part of the contract.
enum class SystemAction : std::uint8_t {
  MediaPrevious = 0,
  MediaPlayPause = 1,
  MediaNext = 2,
  VolumeUp = 3,
  VolumeDown = 4,
  VolumeMute = 5,
  Shutdown = 6,
  Restart = 7,
  Logoff = 8,
  Sleep = 9,
  Lock = 10,
};

inline constexpr std::size_t kSystemActionCount = 11;

// The wire name of an action ("media_previous" … "lock"); empty for a value outside 0-10.
constexpr std::string_view system_action_name(SystemAction action) {
  constexpr std::string_view names[kSystemActionCount] = {
      "media_previous", "media_play_pause", "media_next", "volume_up", "volume_down", "volume_mute",
      "shutdown",       "restart",          "logoff",     "sleep",     "lock"};
  const auto index = static_cast<std::size_t>(action);
  return index < kSystemActionCount ? names[index] : std::string_view{};
}

// Values 0-5 go to press_media_key, 6-10 to power_action.
constexpr bool is_media_key_action(SystemAction action) {
  return static_cast<std::uint8_t>(action) <= static_cast<std::uint8_t>(SystemAction::VolumeMute);
}

class SystemOps {
 public:
  virtual ~SystemOps() = default;

  // true: a running window of the application was brought to the front; false: the
  // application, URL or Applications-folder item was started. The error text goes back
  // to the phone unchanged.
  virtual Result<bool> launch_app(std::string_view target) = 0;

  // The whole catalog as a new list: every id once (compared after Unicode lower-casing),
  // sorted by name, then id, without regard to letter case. Never fails; the first call
  // of an object may wait for its one scan.
  virtual std::vector<AppEntry> app_library() = 0;

  // A complete PNG file (8-bit RGBA) or nothing, never an error; the same id (ASCII case
  // aside) gets the same answer for the life of the object.
  virtual std::optional<std::vector<std::uint8_t>> app_icon_png(std::string_view app_id) = 0;

  // A new list sorted by name; empty when no window qualifies. Never fails.
  virtual std::vector<OpenApp> open_apps() = 0;

  // Success means the key's press and release were both injected.
  virtual Result<void> press_media_key(SystemAction action) = 0;

  // Shutdown, restart, log-off and sleep are scheduled and happen shortly after success;
  // lock has been accepted by the system when this returns.
  virtual Result<void> power_action(SystemAction action) = 0;

  // The catalog of app_library, shared read-only, with its names lower-cased: what
  // list_apps pages and searches. A backend that keeps its merged catalog between calls
  // (CatalogCache) answers without copying it; this default makes one from app_library.
  virtual std::shared_ptr<const AppCatalog> app_catalog();

  // app_catalog's answer when it can be had at once, the catalog made and still current
  // (no scan, no merge to wait for); none otherwise. Lets a caller that must not block
  // answer without handing the call to another thread.
  virtual std::shared_ptr<const AppCatalog> ready_app_catalog() { return nullptr; }

  // The pre-warm's work, on the run's thread that nobody waits for: the catalog made as
  // app_catalog makes it (then `catalog_made` is called with it), and each application's
  // icon rendered once, in catalog order, as app_icon_png renders it; answers how many
  // icons there were. This default asks app_icon_png with each application's id; a backend
  // that has no icons renders none.
  virtual std::size_t prewarm(const std::function<void(const AppCatalog&)>& catalog_made);
};

}  // namespace quorvane

#pragma once
// Building the now-playing record from what the system's media session answered.
// Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "system/now_playing.hpp"

namespace quorvane {

// The playback status value that means Playing.
inline constexpr int kPlaybackStatusPlaying = 4;

// What was read from the media service; a failed read is absent.
struct MediaSessionReading {
  bool manager_reached = false;
  bool has_session = false;
  std::optional<int> playback_status;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> source_app_id;
};

NowPlaying build_now_playing(const MediaSessionReading& reading);

// The short application name of a session's source id: a file name without ".exe"/".EXE",
// or the product part of a packaged id ("Maker.Player_x1y2!App" → "Player"), or the trimmed
// id itself; absent when that leaves nothing.
std::optional<std::string> source_app_display_name(std::string_view id);

}  // namespace quorvane

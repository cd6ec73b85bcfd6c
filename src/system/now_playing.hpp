#pragma once
// A snapshot of the system's current media session, as query_now_playing reads it.

#include <optional>
#include <string>

namespace quorvane {

struct NowPlaying {
  bool available = false;    // the system's media session manager was reached
  bool has_session = false;  // the manager has a current session
  bool is_playing = false;   // that session's playback status is Playing
  std::optional<std::string> app_name;  // the source application's short name
  std::optional<std::string> title;     // absent when empty
  std::optional<std::string> artist;    // absent when empty
  friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

}  // namespace quorvane

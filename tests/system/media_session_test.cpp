/*
 * Tests naming the app that owns a media session, and turning a MediaSessionReading into
 * NowPlaying. A name comes from a program path or an app model id, and text that yields nothing
 * becomes null. The reading's flags decide whether the result is available, has a session and is
 * playing.
 */
#include "system/media_session.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(SourceAppDisplayName, FollowsTheNameRules) {
  // ".exe" and ".EXE" are dropped with the folder, but "Player.Exe" stays whole. An id with "!"
  // keeps the part after its last dot and before "_". A path without such an ending is returned
  // unchanged.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Player.exe", "Player"},
      {"D:\\Apps\\Player.EXE", "Player"},
      {"D:/Apps/Player.exe", "Player"},
      {"Player.Exe", "Player.Exe"},
      {"Maker.Player_x1y2z3!App", "Player"},
      {"Player_x1y2z3!App", "Player"},
      {"  Maker.Suite.Player!App ", "Player"},
      {"   ", std::nullopt},
      {".exe", std::nullopt},
      {"C:\\x\\.EXE", std::nullopt},
      {"Maker.!App", std::nullopt},
      {"!App", std::nullopt},
      {"\u3000Some Player\u0085", "Some Player"},
      {"C:\\Apps\\tool", "C:\\Apps\\tool"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(source_app_display_name(id), name) << id;
}

TEST(BuildNowPlaying, FlagsAndTextsFollowWhatWasRead) {
  // An empty reading, with the manager not reached, gives a default NowPlaying.
  EXPECT_EQ(build_now_playing({}), NowPlaying{});
  const MediaSessionReading no_session{.manager_reached = true,
                                       .has_session = false,
                                       .playback_status = std::nullopt,
                                       .title = std::nullopt,
                                       .artist = std::nullopt,
                                       .source_app_id = std::nullopt};
  // Reaching the manager alone makes the result available, even with no session.
  EXPECT_EQ(build_now_playing(no_session), (NowPlaying{.available = true,
                                                       .has_session = false,
                                                       .is_playing = false,
                                                       .app_name = std::nullopt,
                                                       .title = std::nullopt,
                                                       .artist = std::nullopt}));

  const MediaSessionReading playing{.manager_reached = true,
                                    .has_session = true,
                                    .playback_status = kPlaybackStatusPlaying,
                                    .title = "  ",
                                    .artist = "",
                                    .source_app_id = "Maker.Player_x!App"};
  // A blank title is kept as is, while an empty artist becomes null.
  EXPECT_EQ(build_now_playing(playing), (NowPlaying{true, true, true, "Player", "  ", std::nullopt}));

  MediaSessionReading paused = playing;
  // Any status other than kPlaybackStatusPlaying, here 5, means not playing.
  paused.playback_status = 5;
  paused.title = std::nullopt;
  paused.artist = "Artist";
  paused.source_app_id = std::nullopt;
  EXPECT_EQ(build_now_playing(paused), (NowPlaying{true, true, false, std::nullopt, std::nullopt, "Artist"}));

  MediaSessionReading unknown_status = playing;
  unknown_status.playback_status = std::nullopt;
  // An unknown status also counts as not playing.
  EXPECT_FALSE(build_now_playing(unknown_status).is_playing);
}

}  // namespace
}  // namespace quorvane

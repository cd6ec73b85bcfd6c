// The Windows calls behind the system object, as far as Wine runs them without a display.
#include "system/windows/operations.hpp"

#include <gtest/gtest.h>

#include "system/manual_apps.hpp"
#include "system/windows/windows_backend.hpp"

namespace quorvane::windows {
namespace {

std::string error_of(const Result<void>& r) { return r ? "ok" : r.error(); }

TEST(MediaKeys, OnePressPerMediaActionAndARefusalForOthers) {
  for (const auto action : {SystemAction::VolumeMute, SystemAction::VolumeUp, SystemAction::MediaPlayPause})
    EXPECT_EQ(error_of(send_media_key(action)), "ok");
  EXPECT_EQ(error_of(send_media_key(SystemAction::Shutdown)), "Not a media/volume key action.");
  EXPECT_EQ(error_of(send_media_key(SystemAction::Lock)), "Not a media/volume key action.");
}

TEST(PowerActions, LockAnswersAtOnceAndMediaActionsAreRefused) {
  EXPECT_EQ(error_of(run_power_action(SystemAction::VolumeUp)), "Not a power action.");
  // Wine has no LockWorkStation: the system's text for error 120.
  const std::string lock = error_of(run_power_action(SystemAction::Lock));
  EXPECT_TRUE(lock == "ok" || (lock.starts_with("LockWorkStation failed: ") && lock.ends_with(")"))) << lock;
}

TEST(NowPlaying, AnUnreachableMediaServiceGivesTheDefaultRecord) {
  // Wine has no media-session classes.
  EXPECT_EQ(query_now_playing(), NowPlaying{});
}

TEST(WindowHook, AStopRightAfterAStartNeverHangs) {
  // The quit message must not be lost however early the stop comes.
  for (int i = 0; i < 20; ++i) {
    WindowHook hook = start_window_hook([] {});
    EXPECT_TRUE(hook.running());
  }
  WindowHook older = start_window_hook([] {});
  WindowHook newer = start_window_hook([] {});
  older.stop();
  newer.stop();
  EXPECT_FALSE(newer.running());
}

TEST(Launch, ErrorsComeFromTheSystemAndNothingIsSmuggled) {
  const auto missing = launch_target("C:\\nowhere\\missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not launch \"C:\\nowhere\\missing.exe\": ")) << missing.error();
  EXPECT_TRUE(missing.error().ends_with("(os error 3)") || missing.error().ends_with("(os error 2)")) << missing.error();
  const auto quoted = launch_target("C:\\windows\\system32\\cmd.exe\" /c exit");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error(),
            "Could not launch \"C:\\windows\\system32\\cmd.exe\" /c exit\": a program path can't contain a quotation mark.");
  // With the program as the application name, the blank is part of the path.
  const auto arguments = launch_target("C:\\windows\\system32\\cmd.exe /c exit");
  ASSERT_FALSE(arguments);
  EXPECT_TRUE(arguments.error().ends_with("(os error 2)") || arguments.error().ends_with("(os error 3)"))
      << arguments.error();
}

TEST(Icons, APngForAFileNoneForAMissingOneBothRemembered) {
  auto store = make_shared_guarded(ManualAppStore{});
  IconCache cache;
  const auto notepad = icon_png(store, cache, "C:\\windows\\system32\\notepad.exe");
  ASSERT_TRUE(notepad);  // Wine renders 1 x 1 black: opaque after the colour fix
  EXPECT_EQ(std::string(notepad->begin() + 1, notepad->begin() + 4), "PNG");
  EXPECT_EQ(icon_png(store, cache, "C:\\WINDOWS\\system32\\NOTEPAD.exe"), notepad);
  EXPECT_FALSE(icon_png(store, cache, "C:\\nowhere\\missing.exe"));
  EXPECT_TRUE(cache.find("c:\\nowhere\\missing.exe").has_value());
}

}  // namespace
}  // namespace quorvane::windows

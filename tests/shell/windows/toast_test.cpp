/*
 * Runs the pairing toast and the Windows toast call under Wine, where no toast service exists, to
 * check that failures are reported rather than fatal. A stub Shell keeps the XML it builds and
 * forwards it to windows::show_toast with PowerShell's app id. Log lines are collected through a
 * temporary sink.
 */
#include "shell/windows/toast.hpp"

#include "base/log.hpp"
#include "core/pairing/pairing_toast.hpp"
#include "shell/toast_content.hpp"
#include "shell/windows/wine_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::windows {
namespace {

// A shell whose toasts go to the real Windows toast service; no main window.
class ToastOnlyShell final : public Shell {
 public:
  bool emit(std::string_view, std::string) override { return true; }
  std::optional<WindowState> main_window_state() override { return std::nullopt; }
  Result<void> show_toast(std::string_view title, std::string_view text) override {
    xml = toast_xml(title, text);
    // An empty callback is passed; the Result returned here is what show_pairing_toast receives.
    return windows::show_toast(kPowerShellAppId, xml, [] {});
  }
  void show_main_window() override {}
  // Runs each task at once on the calling thread, so anything posted during show_pairing_toast
  // finishes before the sink is removed.
  void post_to_main(std::function<void()> task) override { task(); }
  void pick_file(FileDialog, FilePicked) override {}
  Result<bool> autostart_enabled() override { return false; }
  Result<void> enable_autostart() override { return {}; }
  Result<void> disable_autostart() override { return {}; }
  std::string xml;
};

TEST(WindowsToast, WithoutAToastServiceThePairingToastFailureIsLogged) {
  if (!test::running_under_wine()) GTEST_SKIP() << "only Wine lacks the toast service";
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink can be called from other threads, so appending to lines is guarded by the mutex.
  log::set_sink(
      [&](log::Level level, std::string_view target, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(log::level_name(level)) + " " + std::string(target) + ": " + std::string(message));
      },
      log::Level::Info);
  auto shell = std::make_shared<ToastOnlyShell>();
  show_pairing_toast(shell, "Ann's <Pixel> & \"co\"");
  // The sink captures locals by reference, so it is cleared before the checks and before those
  // locals go away.
  log::set_sink({});

  ASSERT_EQ(lines.size(), 1u);
  // rfind starting at position 0 checks for a prefix: only a match at the very start returns 0.
  EXPECT_EQ(lines[0].rfind("WARN app_lib::server: pairing toast failed: ", 0), 0u) << lines[0];
  // Wine 8 registers no toast classes: the HRESULT says so, in the house form.
  EXPECT_NE(lines[0].find("(0x80040154)"), std::string::npos) << lines[0];
  EXPECT_NE(shell->xml.find("<text>Ann&apos;s &lt;Pixel&gt; &amp; &quot;co&quot; wants to connect to this PC</text>"),
            std::string::npos)
      << shell->xml;
}

TEST(WindowsToast, FailsAgainAndAgainWithoutHarm) {
  if (!test::running_under_wine()) GTEST_SKIP() << "only Wine lacks the toast service";
  // The apartment is set up and released per call; repeated calls from several threads
  // must each answer, never hang or crash.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 3; ++j)
        if (!show_toast(kPowerShellAppId, toast_xml("Quorvane", "x"), [] {})) ++failures;
    });
  for (auto& t : threads) t.join();
  // Four threads making three calls each gives 12, so every single call must have returned a
  // failure.
  EXPECT_EQ(failures.load(), 12);
}

}  // namespace
}  // namespace quorvane::windows

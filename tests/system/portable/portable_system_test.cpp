/*
 * Tests the portable system object that portable::make_system builds over a shared manual-app
 * store. Its app catalog is built from the store's entries at each call, keeps one entry per app
 * id, and sorts by name. Its Windows-only operations give an empty value or a fixed sentence. Each
 * test gets a fresh store and system from the fixture, and edits the store under its lock with
 * touch() after the change. On non-Windows hosts a second fixture starts small shell scripts in a
 * per-test temporary folder and reads the files they write to check how launch_app starts programs
 * and URLs.
 */
#include "system/portable/portable_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "system/app_catalog.hpp"
#include "system/manual_apps.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class PortableSystem : public ::testing::Test {
 protected:
  // Built anew for each test, so no manual app carries over from one test to the next.
  Shared<ManualAppStore> store = make_shared_guarded(ManualAppStore{});
  // The system keeps this same store, so edits made through `store` after construction show up in
  // its later answers.
  std::shared_ptr<SystemOps> system = portable::make_system(store);

  // Appends an entry with the source "manual" and ends the edit with touch() while the lock is
  // still held, as the direct edit in the first test also does.
  void add_manual(std::string app_id, std::string name) {
    auto locked = store->lock();
    locked->apps.push_back(ManualApp{std::move(app_id), std::move(name), "manual", std::nullopt});
    locked->touch();
  }
};

// Starts from an empty store, which gives an empty catalog rather than an error.
TEST_F(PortableSystem, CatalogIsTheManualAppsReadAtEachCall) {
  EXPECT_TRUE(system->app_library().empty());
  add_manual("/usr/bin/zed", "zed");
  add_manual("url:https://example.org", "Example");
  add_manual("/USR/BIN/ZED", "Zed again");
  // "/USR/BIN/ZED" differs from "/usr/bin/zed" only in ASCII case, so it is dropped as the same
  // app and the first added entry stays; the two left sort "Example" before "zed".
  EXPECT_EQ(system->app_library(), (std::vector<AppEntry>{{"Example", "url:https://example.org"}, {"zed", "/usr/bin/zed"}}));

  {
    auto locked = store->lock();
    // Removing the first entry, "/usr/bin/zed", lets the duplicate it hid appear under its own
    // name "Zed again", which shows the catalog is not frozen at the first call.
    locked->apps.erase(locked->apps.begin());
    locked->touch();
  }
  EXPECT_EQ(system->app_library(),
            (std::vector<AppEntry>{{"Example", "url:https://example.org"}, {"Zed again", "/USR/BIN/ZED"}}));
}

// prewarm builds the catalog, hands it to the callback exactly once, and here returns 0.
TEST_F(PortableSystem, PrewarmMakesTheKeptCatalogAndNoIcons) {
  add_manual("/usr/bin/zed", "zed");
  std::shared_ptr<const AppCatalog> made;
  std::size_t calls = 0;
  EXPECT_EQ(system->prewarm([&](const AppCatalog& catalog) {
    ++calls;
    EXPECT_EQ(catalog.size(), 1u);
    // Read inside the callback, so the catalog must already be stored as the ready one before the
    // callback runs.
    made = system->ready_app_catalog();
  }),
            0u);
  EXPECT_EQ(calls, 1u);
  ASSERT_NE(made, nullptr) << "the catalog the pre-warm made is the one kept for phones";
  // Pointer equality: app_catalog returns the very object the pre-warm kept, not a rebuilt copy.
  EXPECT_EQ(system->app_catalog(), made);
}

TEST_F(PortableSystem, WindowsOnlyOperationsAnswerClearly) {
  EXPECT_EQ(system->app_icon_png("/usr/bin/zed"), std::nullopt);
  EXPECT_TRUE(system->open_apps().empty());

  // An action of the right kind gets the platform's refusal, while an action of the wrong kind
  // gets its own sentence, checked first.
  const auto media = system->press_media_key(SystemAction::VolumeUp);
  ASSERT_FALSE(media);
  EXPECT_EQ(media.error(), "Media keys are not supported on this platform.");
  const auto power = system->power_action(SystemAction::Shutdown);
  ASSERT_FALSE(power);
  EXPECT_EQ(power.error(), "Power actions are not supported on this platform.");
  EXPECT_EQ(system->press_media_key(SystemAction::Lock).error(), "Not a media/volume key action.");
  EXPECT_EQ(system->power_action(SystemAction::VolumeMute).error(), "Not a power action.");

  // The "aumid:" prefix is stripped and the rest is quoted in the sentence.
  const auto aumid = system->launch_app("aumid:Microsoft.WindowsCalculator_8wekyb3d8bbwe!App");
  ASSERT_FALSE(aumid);
  EXPECT_EQ(aumid.error(),
            "Could not launch app (AUMID \"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App\"): "
            "Applications-folder items exist only on Windows.");

  // Editor.lnk is never created: the refusal depends on the .lnk extension, not on the file.
  const auto shortcut = portable::resolve_app_file(fs::temp_directory_path() / "Editor.lnk");
  ASSERT_FALSE(shortcut);
  EXPECT_EQ(shortcut.error(), "Shortcut files (.lnk) can only be read on Windows.");
  // The name comes out as "Tool", so backslashes split the path here too and the ".EXE" extension
  // is dropped whatever its case.
  EXPECT_EQ(portable::resolve_app_file(fs::u8path("C:\\Apps\\Tool.EXE"))->name, "Tool");

  EXPECT_EQ(portable::query_now_playing(), NowPlaying{});
  // The hook is not running, so the callback, which would fail the test, is never called.
  EXPECT_FALSE(portable::start_window_hook([] { FAIL() << "no window events here"; }).running());
}

// Each target is refused before any program is looked for. Blanks are trimmed first, so "  \t "
// counts as empty, and the text after "url:" is trimmed on its own, so "url:   " is an empty URL.
TEST_F(PortableSystem, LaunchChecksTheTargetFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Empty target."},
      {"  \t ", "Empty target."},
      {"/bin/true\n--help", "Target contains control characters."},
      {"url:   ", "Empty shortcut URL."},
      {"url:https://a\tb", "URL contains control characters."},
  };
  for (const auto& [target, error] : cases) {
    const auto r = system->launch_app(target);
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), error) << target;
  }
  // A target of 261 characters is refused by length alone.
  EXPECT_EQ(system->launch_app(std::string(261, 'a')).error(), "Target is too long.");
}

#ifndef _WIN32

// Waits up to a few seconds for a file that a started program writes.
bool wait_for_file(const fs::path& path) {
  // 300 tries at 10 ms each wait about three seconds. A file counts only once it exists and is not
  // empty.
  for (int i = 0; i < 300; ++i) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PortableLaunch : public PortableSystem {
 protected:
  // The process id and the test's name keep this folder apart from other runs and other tests.
  fs::path dir = fs::temp_directory_path() / ("quorvane-launch-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // An executable script that records its arguments and open descriptors in `out`.
  fs::path make_script(const std::string& name, const fs::path& out) {
    // The script writes its argument count and each argument, each followed by '|', and then its
    // descriptor numbers. With no arguments the output starts "0|". It writes to out.tmp and
    // renames it, so wait_for_file never sees a half-written report.
    const fs::path script = dir / name;
    std::ofstream(script) << "#!/bin/sh\n"
                             "PATH=/usr/bin:/bin\n"
                             // No pipeline here: the shell's own pipe would show up among its
                             // descriptors while ls reads them.
                             "{ printf '%s|' \"$#\" \"$@\"; ls /proc/$$/fd; } > '"
                          << out.string() << ".tmp' && mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    // owner_all makes the script executable, for its owner only.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
};

TEST_F(PortableLaunch, StartsThePathAsOneProgramWithoutAShell) {
  const fs::path out = dir / "ran";
  // Run through a shell, this name would run touch and create "pwned"; started as one program, it
  // is only a file name.
  const fs::path script = make_script("my tool $(touch pwned); x", out);
  // The blanks around the path are trimmed off before the start.
  const auto r = system->launch_app("  " + script.string() + " ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);  // launched, not focused
  ASSERT_TRUE(wait_for_file(out));
  const std::string seen = read_all(out);
  EXPECT_TRUE(seen.starts_with("0|")) << seen;  // no arguments
  // Checked both in the test folder and in the working directory, where a shell's touch would have
  // written.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(PortableLaunch, ChildGetsOnlyTheStandardHandles) {
  std::ofstream keep_open(dir / "held");  // a descriptor of the agent's that must not leak
  const fs::path out = dir / "fds";
  // The descriptor to dir/held stays open in this process while the script starts.
  ASSERT_TRUE(system->launch_app(make_script("fds.sh", out).string()));
  ASSERT_TRUE(wait_for_file(out));
  const std::string seen = read_all(out);
  // The shell adds its own descriptors from 10 up (the script, a saved stdout); the
  // agent's descriptors would sit between 3 and 9 here.
  std::istringstream fds(seen.substr(seen.find('|') + 1));
  // Each number after the first '|' is read in turn. 0 to 2 are the standard ones and 10 or more
  // belong to the shell.
  for (int fd = 0; fds >> fd;) EXPECT_TRUE(fd <= 2 || fd >= 10) << "descriptor " << fd << " leaked: " << seen;
}

TEST_F(PortableLaunch, FailureCarriesTheSystemText) {
  const auto missing = system->launch_app(" /nonexistent/quorvane-tool ");
  ASSERT_FALSE(missing);
  // The path appears trimmed, followed by the system's text and errno 2.
  EXPECT_EQ(missing.error(), "Could not launch \"/nonexistent/quorvane-tool\": No such file or directory (os error 2)");

  const fs::path not_executable = dir / "data.txt";
  std::ofstream(not_executable) << "x";
  const auto refused = system->launch_app(not_executable.string());
  ASSERT_FALSE(refused);
  // An existing file without execute permission fails with errno 13 and the same sentence pattern.
  EXPECT_EQ(refused.error(), "Could not launch \"" + not_executable.string() + "\": Permission denied (os error 13)");
}

// A phone may launch programs that keep running, as many as it likes: no launch may cost
// the agent a thread (it once kept one waiting per program, until none could be made), and
// none may leave a child for the agent to reap.
TEST_F(PortableLaunch, RunningProgramsCostNoThreadAndAreNotOurChildren) {
  const auto threads = [] {
    // Each entry under /proc/self/task is one thread of this process, so counting entries counts
    // threads.
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  const fs::path script = dir / "stay.sh";
  // Each copy writes its pid into a file named pid.<pid>, then exec's sleep, so the pid stays that
  // of the running program.
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (dir / "pid.").string() << "'$$\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  const auto before = threads();
  constexpr int kPrograms = 8;
  for (int i = 0; i < kPrograms; ++i) {
    const auto r = system->launch_app(script.string());
    ASSERT_TRUE(r) << r.error();
  }
  std::vector<pid_t> running;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The list is rebuilt on each pass until all eight pid files are present and non-empty, or 20 s
  // pass.
  while (running.size() < kPrograms && std::chrono::steady_clock::now() < deadline) {
    running.clear();
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("pid.") && !read_all(e.path()).empty())
        running.push_back(std::stoi(e.path().filename().string().substr(4)));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(running.size(), static_cast<std::size_t>(kPrograms));
  // Eight programs still running and the thread count unchanged: no launch left a thread behind.
  EXPECT_EQ(threads(), before);
  errno = 0;
  // waitpid with -1 and WNOHANG returns 0 while any child is still running and fails with ECHILD
  // only when this process has no child at all.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a launched program (or its starter) is our child";
  EXPECT_EQ(errno, ECHILD);
  // The sleeps would otherwise outlive the test by up to 60 s.
  for (pid_t pid : running) ::kill(pid, SIGKILL);
}

TEST_F(PortableLaunch, UrlGoesToXdgOpenAsOneArgument) {
  const fs::path out = dir / "opened";
  // The script stands in for xdg-open and records the arguments it is given.
  make_script("xdg-open", out);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", dir.c_str(), 1);
  // PATH holds only the test folder here, so the lookup finds the recording script. The
  // surrounding blanks are trimmed, but "$(id)", the blank and '&' are passed unchanged.
  const auto opened = system->launch_app("url: https://example.org/a b?c=$(id)&d ");
  ::setenv("PATH", "/nonexistent", 1);
  const auto missing = system->launch_app("url:https://example.org/");
  ::setenv("PATH", saved.c_str(), 1);

  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(*opened);
  ASSERT_TRUE(wait_for_file(out));
  // "1|" shows the whole URL arrived as a single argument.
  EXPECT_TRUE(read_all(out).starts_with("1|https://example.org/a b?c=$(id)&d|")) << read_all(out);
  ASSERT_FALSE(missing);
  // With PATH at a folder that does not exist, xdg-open is not found, and the sentence names only
  // the URL, with no system text.
  EXPECT_EQ(missing.error(), "Could not open \"https://example.org/\"");
}

#endif

}  // namespace
}  // namespace quorvane

/*
 * Tests the Windows file picker used to add applications: the filter pattern built from extensions
 * and the options set on an IFileOpenDialog. With a display, it also tests the asynchronous pick
 * that reports its result to a callback on the dialog's own thread. The display fixture starts the
 * pick, finds the dialog window by its title, drives it with posted messages, and waits on a
 * condition variable that the callback signals.
 */
#include "shell/windows/file_dialog.hpp"

#include "shell/windows/wine_test_support.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace quorvane::windows {
namespace {

// The title given here is also the literal that wait_for_dialog searches for, so the two must
// match.
const FileDialogOptions kAddApplication{"Add application", "Applications", {"exe", "lnk", "url"}};

TEST(FileDialog, FilterPatternListsTheExtensionsInOrder) {
  EXPECT_EQ(filter_pattern({"exe", "lnk", "url"}), L"*.exe;*.lnk;*.url");
  EXPECT_EQ(filter_pattern({"exe"}), L"*.exe");
}

// Needs a display: run under Xvfb (the shell_tests.display test); skipped without one.
class FileDialogDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::display_available()) GTEST_SKIP() << "no display";
  }

  // Waits for the dialog's window, titled as asked, on the dialog's own thread.
  static HWND wait_for_dialog() {
    // Polls for up to about ten seconds (200 tries, 50 ms apart), because the dialog window
    // appears on another thread some time after start returns.
    for (int i = 0; i < 200; ++i) {
      if (HWND found = FindWindowW(nullptr, L"Add application")) return found;
      Sleep(50);
    }
    return nullptr;
  }

  void start() {
    // The callback runs on another thread, so every field it sets is written under mutex_.
    // on_thread_ keeps the thread it ran on for comparison with the test's own.
    pick_file_async(kAddApplication, [this](std::optional<std::filesystem::path> picked) {
      std::lock_guard lock(mutex_);
      picked_ = std::move(picked);
      done_ = true;
      on_thread_ = GetCurrentThreadId();
      done_cv_.notify_all();
    });
  }

  bool wait_done() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a callback that finished before the wait began;
    // false after 20 seconds means the callback never came.
    return done_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; });
  }

  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  DWORD on_thread_ = 0;
  std::optional<std::filesystem::path> picked_;
};

TEST_F(FileDialogDisplay, ShortcutsStayShortcutsAndOnlyExistingFilesCount) {
  // Wine makes the dialog's window as the object is created, so this needs a display too.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IFileOpenDialog* dialog = nullptr;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)));
  ASSERT_HRESULT_SUCCEEDED(configure_file_dialog(dialog, kAddApplication));
  FILEOPENDIALOGOPTIONS options = 0;
  ASSERT_HRESULT_SUCCEEDED(dialog->GetOptions(&options));
  // These are the flags the picker relies on: shortcuts returned as themselves, only existing
  // files, file-system paths only, and a single pick.
  EXPECT_TRUE(options & FOS_NODEREFERENCELINKS);
  EXPECT_TRUE(options & FOS_FILEMUSTEXIST);
  EXPECT_TRUE(options & FOS_FORCEFILESYSTEM);
  EXPECT_FALSE(options & FOS_ALLOWMULTISELECT);
  dialog->Release();
  // CoInitializeEx fails when the thread already has another apartment model; CoUninitialize is
  // then skipped so the initialization count stays balanced.
  if (SUCCEEDED(init)) CoUninitialize();
}

TEST_F(FileDialogDisplay, CancelGivesNothingOnTheDialogsThread) {
  start();
  const HWND dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr) << "no window titled \"Add application\"";
  // Posting IDCANCEL closes the dialog as its Cancel button would, and the callback must then
  // receive an empty optional.
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(wait_done());
  EXPECT_FALSE(picked_);
  // on_thread_ was set inside the callback, so a different id shows the result was not delivered
  // on the test's thread.
  EXPECT_NE(on_thread_, GetCurrentThreadId());
}

TEST_F(FileDialogDisplay, PickedShortcutArrivesAsTheShortcutItself) {
  // A real file with the .lnk extension; the dialog must hand back this path, not follow it.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path shortcut = std::filesystem::path(temp) / L"quorvane-pick-test.lnk";
  // CREATE_ALWAYS leaves an empty file on disk, which is enough to satisfy FOS_FILEMUSTEXIST; the
  // handle is closed at once.
  CloseHandle(CreateFileW(shortcut.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  start();
  const HWND dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr) << "no window titled \"Add application\"";
  // Type the full path into the dialog's file name box, then press Open.
  HWND edit = nullptr;
  // Retries for about five seconds, since child controls can appear after the dialog window. The
  // callback stops the enumeration at the first child of class Edit and stores it through the
  // LPARAM.
  for (int i = 0; i < 100 && !edit; ++i, Sleep(50))
    EnumChildWindows(
      dialog,
      [](HWND child, LPARAM found) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"Edit") != 0) return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&edit));
  ASSERT_NE(edit, nullptr) << "no file name box";
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shortcut.c_str()));
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wait_done());
  ASSERT_TRUE(picked_);
  // equivalent compares the files themselves, not their spelling, so a different form of the temp
  // path still matches.
  EXPECT_TRUE(std::filesystem::equivalent(*picked_, shortcut)) << picked_->string();
  EXPECT_EQ(picked_->extension(), L".lnk");
  DeleteFileW(shortcut.c_str());
}

}  // namespace
}  // namespace quorvane::windows

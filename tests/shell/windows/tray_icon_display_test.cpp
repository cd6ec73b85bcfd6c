// Needs a display: run under Xvfb (the shell_tests.display test); skipped without one.
#include "shell/windows/tray_icon.hpp"

#include "shell/windows/wine_test_support.hpp"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <thread>

namespace quorvane::windows {
namespace {

class TrayIconDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::display_available()) GTEST_SKIP() << "no display";
    auto tray = TrayIcon::create(LoadIconW(nullptr, IDI_APPLICATION), L"Quorvane Agent",
                                 {[this] { ++shows_; }, [this] { ++quits_; }});
    ASSERT_TRUE(tray) << tray.error();
    tray_ = std::move(*tray);
  }

  // Whether the notification area holds our icon: only an existing icon can be modified.
  bool icon_present() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray_->window();
    data.uID = 1;
    data.uFlags = NIF_TIP;
    lstrcpyW(data.szTip, L"Quorvane Agent");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  void mouse(UINT message) { SendMessageW(tray_->window(), TrayIcon::kCallbackMessage, 1, message); }

  std::unique_ptr<TrayIcon> tray_;
  int shows_ = 0;
  int quits_ = 0;
};

TEST_F(TrayIconDisplay, IconIsAddedAndRemovedWithTheTray) {
  EXPECT_TRUE(icon_present());
  const HWND window = tray_->window();
  tray_.reset();
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = 1;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST_F(TrayIconDisplay, OnlyTheLeftButtonsReleaseShowsTheWindow) {
  for (UINT ignored : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEMOVE})
    mouse(ignored);
  EXPECT_EQ(shows_, 0);
  mouse(WM_LBUTTONUP);
  EXPECT_EQ(shows_, 1);
  // A double click shows it through its releases.
  mouse(WM_LBUTTONDOWN);
  mouse(WM_LBUTTONUP);
  mouse(WM_LBUTTONDBLCLK);
  mouse(WM_LBUTTONUP);
  EXPECT_EQ(shows_, 3);
  EXPECT_EQ(quits_, 0);
}

// Chooses the menu's item number `item` (1-based) with the keyboard once the menu shows.
std::thread choose_menu_item(int item) {
  return std::thread([item] {
    HWND menu = nullptr;
    for (int i = 0; i < 200 && !menu; ++i, Sleep(25)) {
      menu = FindWindowW(L"#32768", nullptr);
      if (menu && !IsWindowVisible(menu)) menu = nullptr;
    }
    if (!menu) return;
    for (int i = 0; i < item; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  });
}

TEST_F(TrayIconDisplay, RightButtonOpensTheMenuShowThenQuit) {
  for (int item : {1, 2}) {
    std::thread chooser = choose_menu_item(item);
    mouse(WM_RBUTTONUP);  // returns when the menu closes
    chooser.join();
  }
  EXPECT_EQ(shows_, 1);
  EXPECT_EQ(quits_, 1);
}

TEST_F(TrayIconDisplay, MenuItemsShowAndQuit) {
  tray_->on_menu_item(TrayIcon::kShow);
  EXPECT_EQ(shows_, 1);
  EXPECT_EQ(quits_, 0);
  tray_->on_menu_item(TrayIcon::kQuit);
  EXPECT_EQ(quits_, 1);
  tray_->on_menu_item(99);
  EXPECT_EQ(shows_ + quits_, 2);
}

TEST_F(TrayIconDisplay, IconComesBackWhenTheTaskbarRestarts) {
  // A restarted taskbar has forgotten every icon, then broadcasts TaskbarCreated.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray_->window();
  data.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(icon_present());
  SendMessageW(tray_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_present());
}

}  // namespace
}  // namespace quorvane::windows

/*
 * Tests cached_app_icon, which maps an app id to an icon source, asks a render callback for it,
 * and caches every answer, absent ones too. The cache key is the id with its ASCII letters folded.
 * Ids starting with lower-case "aumid:" render from "shell:AppsFolder\\" plus the rest. "url:" ids
 * take the icon file of the first matching entry in the shared ManualAppStore, and other ids
 * render as themselves. The fixture's renderer logs each source and returns its bytes, or nothing
 * when the source contains "none".
 */
#include "system/app_icons.hpp"

#include <gtest/gtest.h>

#include "system/manual_apps.hpp"

namespace quorvane {
namespace {

class AppIcons : public ::testing::Test {
 protected:
  // A lock-guarded store; tests lock it to set the manual list before asking.
  Shared<ManualAppStore> manual = make_shared_guarded(ManualAppStore{});
  IconCache cache;
  std::vector<std::string> rendered;  // sources asked of the shell, in order

  IconBytes icon(std::string_view id) {
    return cached_app_icon(manual, cache, id, [this](const std::string& source) -> IconBytes {
      rendered.push_back(source);
      if (source.find("none") != std::string::npos) return std::nullopt;
      return std::vector<std::uint8_t>(source.begin(), source.end());
    });
  }
  static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
};

TEST_F(AppIcons, ChoosesTheSourceByPrefixInLowerCaseOnly) {
  // Only the exact lower-case prefix maps to the Applications folder, even with nothing after it.
  // "AUMID:" renders as a plain path, and each of the four ids is rendered once.
  EXPECT_EQ(icon("aumid:Maker.App_x!App"), bytes("shell:AppsFolder\\Maker.App_x!App"));
  EXPECT_EQ(icon("aumid:"), bytes("shell:AppsFolder\\"));
  EXPECT_EQ(icon("C:\\Apps\\Tool.exe"), bytes("C:\\Apps\\Tool.exe"));
  EXPECT_EQ(icon("AUMID:Other"), bytes("AUMID:Other"));  // not an Applications-folder id
  EXPECT_EQ(rendered.size(), 4u);
}

TEST_F(AppIcons, EveryAnswerIsRememberedUnderTheAsciiFoldedId) {
  EXPECT_EQ(icon("C:\\Apps\\Tool.exe"), bytes("C:\\Apps\\Tool.exe"));
  // The folded key finds the first answer, so the second spelling gets the first spelling's bytes
  // without a render.
  EXPECT_EQ(icon("c:\\APPS\\tool.EXE"), bytes("C:\\Apps\\Tool.exe"));  // first form decides
  // An absent answer is cached as well, so the upper-case "NONE" spelling is never rendered.
  EXPECT_EQ(icon("C:\\none.exe"), std::nullopt);
  EXPECT_EQ(icon("C:\\NONE.exe"), std::nullopt);
  // The upper-case prefix asked first decides for the lower-case one too.
  EXPECT_EQ(icon("AUMID:Zed"), bytes("AUMID:Zed"));
  EXPECT_EQ(icon("aumid:zed"), bytes("AUMID:Zed"));
  EXPECT_EQ(rendered, (std::vector<std::string>{"C:\\Apps\\Tool.exe", "C:\\none.exe", "AUMID:Zed"}));
  // Non-ASCII letters are not folded: two keys.
  EXPECT_EQ(icon("C:\\\u00c9.exe"), bytes("C:\\\u00c9.exe"));
  EXPECT_EQ(icon("C:\\\u00e9.exe"), bytes("C:\\\u00e9.exe"));
}

TEST_F(AppIcons, ASourceHoldingNulIsNeverRendered) {
  // A NUL in the id or in a manual entry's icon file yields nothing, and the renderer is never
  // called.
  manual->lock()->apps = {{"url:https://n.example/", "N", "manual", std::string("C:\\n.ico") + '\0' + ".exe"}};
  EXPECT_EQ(icon(std::string("C:\\Apps\\Tool.exe") + '\0' + "junk"), std::nullopt);
  EXPECT_EQ(icon("url:https://n.example/"), std::nullopt);
  EXPECT_TRUE(rendered.empty());
}

TEST_F(AppIcons, UrlIdsTakeTheManualApplicationsIconFile) {
  manual->lock()->apps = {
      {"url:https://a.example/", "A", "manual", std::nullopt},
      {"URL:https://b.example/", "B", "manual", "C:\\icons\\b.ico"},
      {"url:https://b.example/", "B2", "manual", "C:\\icons\\second.ico"},
  };
  // The URL id matches without regard to case, and the first matching manual entry supplies the
  // icon.
  EXPECT_EQ(icon("url:https://B.example/"), bytes("C:\\icons\\b.ico"));  // the first match
  // Missing icon files and unknown URLs give nothing without a render.
  EXPECT_EQ(icon("url:https://a.example/"), std::nullopt);              // no icon file
  EXPECT_EQ(icon("url:https://c.example/"), std::nullopt);              // no such application
  EXPECT_EQ(rendered, (std::vector<std::string>{"C:\\icons\\b.ico"}));

  // Answers stay for the life of the cache, whatever the list does afterwards.
  manual->lock()->apps.push_back({"url:https://c.example/", "C", "manual", "C:\\icons\\c.ico"});
  manual->lock()->apps.clear();
  // The cached absence for c.example outlives the later list changes, so no render happens.
  EXPECT_EQ(icon("url:https://c.example/"), std::nullopt);
  EXPECT_EQ(icon("url:https://b.example/"), bytes("C:\\icons\\b.ico"));
  EXPECT_EQ(rendered.size(), 1u);
}

}  // namespace
}  // namespace quorvane

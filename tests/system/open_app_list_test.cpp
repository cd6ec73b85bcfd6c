#include "system/open_app_list.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(BuildOpenApps, KeepsTheTopmostWindowPerExecutableAndSortsByName) {
  const std::vector<std::string> z_order = {
      "C:\\Apps\\gamma.exe",  "D:\\A\\x.exe", "C:\\Apps\\Beta.exe", "d:\\a\\X.EXE",
      "C:\\Apps\\alpha.exe", "E:\\Other\\x.exe", "C:\\Apps\\GAMMA.exe"};
  const auto apps = build_open_apps(z_order, std::string("c:\\apps\\BETA.exe"));
  const std::vector<OpenApp> expected = {
      {"C:\\Apps\\alpha.exe", "alpha", false},
      {"C:\\Apps\\Beta.exe", "Beta", true},
      {"C:\\Apps\\gamma.exe", "gamma", false},
      {"D:\\A\\x.exe", "x", false},  // same file name, other folders: two entries in Z order
      {"E:\\Other\\x.exe", "x", false},
  };
  EXPECT_EQ(apps, expected);
}

TEST(BuildOpenApps, ForegroundNeedsAKnownPathEqualIgnoringAsciiCaseOnly) {
  const std::vector<std::string> paths = {"C:\\\u00c9\\app.exe", "C:\\b.exe"};
  EXPECT_FALSE(build_open_apps(paths, std::nullopt)[0].is_foreground);
  // Unicode case folding makes these one key, but the foreground test folds ASCII only.
  EXPECT_FALSE(build_open_apps(paths, std::string("c:\\\u00e9\\APP.exe"))[0].is_foreground);
  EXPECT_TRUE(build_open_apps(paths, std::string("c:\\\u00c9\\APP.exe"))[0].is_foreground);
  // The agent's own window in front matches nothing in the list.
  for (const OpenApp& app : build_open_apps(paths, std::string("C:\\agent\\quorvane.exe")))
    EXPECT_FALSE(app.is_foreground);
  EXPECT_TRUE(build_open_apps({}, std::string("C:\\b.exe")).empty());
}

TEST(BuildOpenApps, UnicodeLowerCasedPathsAreOneExecutable) {
  const auto apps = build_open_apps({"C:\\\u00c9\\x.exe", "c:\\\u00e9\\X.EXE"}, std::nullopt);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].app_id, "C:\\\u00c9\\x.exe");
}

TEST(CmpNameCi, ComparesLowerCaseFormsBytewise) {
  const auto app = [](const char* name) { return OpenApp{"", name, false}; };
  EXPECT_TRUE(cmp_name_ci(app("alpha"), app("Beta")));
  EXPECT_FALSE(cmp_name_ci(app("Beta"), app("beta")));
  EXPECT_TRUE(cmp_name_ci(app("ab"), app("ABC")));            // a prefix sorts first
  EXPECT_TRUE(cmp_name_ci(app("zeta"), app("\u00c9dit")));    // é (C3 A9) after z
  EXPECT_TRUE(cmp_name_ci(app("\u00c9a"), app("\u00e9B")));
}

}  // namespace
}  // namespace quorvane

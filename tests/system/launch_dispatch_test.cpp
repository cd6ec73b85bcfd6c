/*
 * Tests launch_app_with, which routes a target by its prefix through three injected steps: open
 * with the shell, focus a running program by name, and start a program. The fake records each
 * step's call and returns the answers set per case. A result of true means an already-running
 * program was focused, false means something was opened or started, and an error carries the
 * message. Targets that fail validation reach no step at all.
 */
#include "system/launch_dispatch.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Records every step; the answers are set per case.
struct FakeSteps {
  bool shell_ok = true;
  bool running = false;
  // A default Result<void> counts as success; it is set to an error only for cases with start_ok
  // false.
  Result<void> start_result;
  std::vector<std::string> calls;

  // The lambdas capture this, so the fake must outlive the steps it hands out, as it does within
  // each loop pass.
  LaunchSteps steps() {
    return {
        [this](const std::string& file) {
          calls.push_back("open " + file);
          return shell_ok;
        },
        [this](const std::string& wanted) {
          calls.push_back("focus " + wanted);
          return running;
        },
        [this](const std::string& program) {
          calls.push_back("start " + program);
          return start_result;
        },
    };
  }
};

std::string outcome(const Result<bool>& r) {
  if (!r) return "error:" + r.error();
  return *r ? "focused" : "launched";
}

TEST(LaunchAppWith, DispatchesByPrefixAndReportsEachFailure) {
  struct Case {
    std::string target;
    bool shell_ok = true;
    bool running = false;
    bool start_ok = true;
    std::string expected;
    std::vector<std::string> calls;
  };
  // "aumid:" keeps the rest untrimmed and may be empty. "url:" trims and validates first. Only the
  // lower-case prefix is recognized, so "URL:" is started as a program. A program is first focused
  // by its lower-cased exe stem, and start runs only when focus finds nothing running.
  const Case cases[] = {
      {"aumid:Maker.App_x!App", true, false, true, "launched", {"open shell:AppsFolder\\Maker.App_x!App"}},
      {"aumid: spaced ", false, false, true, "error:Could not launch app (AUMID \" spaced \")",
       {"open shell:AppsFolder\\ spaced "}},
      {"aumid:", true, false, true, "launched", {"open shell:AppsFolder\\"}},
      {"url: https://example.org/a ", true, false, true, "launched", {"open https://example.org/a"}},
      {"url:https://x.example/", false, false, true, "error:Could not open \"https://x.example/\"",
       {"open https://x.example/"}},
      {"url:   ", true, false, true, "error:Empty shortcut URL.", {}},
      {"url:https://a\nb", true, false, true, "error:URL contains control characters.", {}},
      {" C:\\Tools\\App.EXE ", true, true, true, "focused", {"focus app"}},
      {"notepad", true, false, true, "launched", {"focus notepad", "start notepad"}},
      {"C:\\x\\", true, false, false, "error:Could not launch \"C:\\x\\\": denied (os error 5)",
       {"focus ", "start C:\\x\\"}},
      {"URL:https://example.org", true, false, true, "launched",
       {"focus example.org", "start URL:https://example.org"}},
      {"  ", true, false, true, "error:Empty target.", {}},
      {"a\tb", true, false, true, "error:Target contains control characters.", {}},
      {std::string(261, 'a'), true, false, true, "error:Target is too long.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    FakeSteps fake;
    fake.shell_ok = c.shell_ok;
    fake.running = c.running;
    if (!c.start_ok) fake.start_result = Error{"denied (os error 5)"};
    EXPECT_EQ(outcome(launch_app_with(c.target, fake.steps())), c.expected);
    EXPECT_EQ(fake.calls, c.calls);
  }
}

// Lower-casing of the wanted name touches ASCII letters only: "ÉDIT.exe" is looked for as "Édit".
TEST(LaunchAppWith, NonAsciiLettersOfTheWantedNameKeepTheirCase) {
  FakeSteps fake;
  (void)launch_app_with("D:\\\u00c9DIT.exe", fake.steps());
  EXPECT_EQ(fake.calls.front(), "focus \u00c9dit");
}

}  // namespace
}  // namespace quorvane

/*
 * Checks two pure rules behind starting at sign-in. The first is the Run command line built from
 * an executable path. The second is how a StartupApproved byte value, or its absence, decides
 * whether the entry runs. The value written when switching the entry on must itself pass that
 * approval rule.
 */
#include "shell/sign_in_rule.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(SignInRule, CommandQuotesThePathSoBlanksCannotSplitIt) {
  EXPECT_EQ(sign_in_command("C:\\Program Files\\Quorvane Agent\\quorvane-agent.exe"),
            "\"C:\\Program Files\\Quorvane Agent\\quorvane-agent.exe\" --autostart");
  EXPECT_EQ(sign_in_command("C:\\q.exe"), "\"C:\\q.exe\" --autostart");
}

TEST(SignInRule, StartupApprovedValuesDecideWhetherTheEntryRuns) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* what;
    std::optional<Bytes> value;
    bool approved;
  };
  // Taken together, the rows expect a value shorter than eight bytes, or one whose last eight
  // bytes are all zero, to count as approved whatever its first byte is.
  const Case cases[] = {
      {"absent", std::nullopt, true},
      {"empty", Bytes{}, true},
      {"seven bytes, not zero", Bytes{3, 1, 1, 1, 1, 1, 1}, true},
      {"switched on by us", startup_approved_enabled_value(), true},
      {"switched on, flag 6", Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"eight zero bytes", Bytes(8, 0), true},
      {"switched off with a time", Bytes{3, 0, 0, 0, 0x10, 0x2a, 0x3b, 0x4c, 0x5d, 0x6e, 0xd9, 0x01}, false},
      {"switched off, time in the last byte only", Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {"eight bytes, first not zero", Bytes{1, 0, 0, 0, 0, 0, 0, 0}, false},
      {"nine bytes ending in eight zeros", Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0}, true},
  };
  // All rows share one assertion, so the streamed description names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(sign_in_approved(c.value), c.approved) << c.what;
}

TEST(SignInRule, EnabledValueIsTwelveBytesStartingWithTwo) {
  EXPECT_EQ(startup_approved_enabled_value(), (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace quorvane

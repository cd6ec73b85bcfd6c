/*
 * Tests the one-time pairing token. random_hex_64 makes 64 lowercase hex digits,
 * issue_pairing_token puts a fresh one in the slot with a 60-second lifetime, and
 * consume_pairing_token admits an exact match once while it is younger than 60 whole seconds. Time
 * points are passed in explicitly, so ages are exact.
 */
#include "core/pairing/pairing_token.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(RandomHex64, SixtyFourLowerCaseHexDigitsFreshEachTime) {
  auto a = random_hex_64();
  auto b = random_hex_64();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_TRUE(std::all_of(a->begin(), a->end(), is_lower_hex)) << *a;
  EXPECT_NE(*a, *b);
}

class PairingToken : public ::testing::Test {
 protected:
  // Issues at t0_, checking the reported lifetime and that the slot now holds the returned token.
  std::string issue() {
    auto issued = issue_pairing_token(slot_, t0_);
    EXPECT_TRUE(issued);
    EXPECT_EQ(issued->ttl_secs, 60u);
    EXPECT_EQ(slot_.token, issued->token);
    return issued->token;
  }
  PairingTokenSlot slot_;
  const Clock::time_point t0_ = Clock::now();
};

TEST_F(PairingToken, EmptySlotAdmitsNothing) {
  EXPECT_FALSE(consume_pairing_token(slot_, "", t0_));
  EXPECT_FALSE(consume_pairing_token(slot_, std::string(64, 'a'), t0_));
}

TEST_F(PairingToken, AcceptedBelowSixtyWholeSeconds) {
  std::string token = issue();
  // 59.9 s counts as 59 whole seconds and is still accepted; the reissue below gives the next
  // checks an unused token.
  EXPECT_TRUE(consume_pairing_token(slot_, token, t0_ + 59900ms));

  token = issue();
  // At 60 s the age reaches the limit and the token is refused.
  EXPECT_FALSE(consume_pairing_token(slot_, token, t0_ + 60s));
  EXPECT_FALSE(consume_pairing_token(slot_, token, t0_ + 3600s));
  // An expired token stays in the slot, unused, matching nothing.
  EXPECT_EQ(slot_.token, token);
  EXPECT_FALSE(slot_.used);
}

TEST_F(PairingToken, ClockReadingBeforeIssueCountsAsNoAge) {
  const std::string token = issue();
  // A reading 5 s before the issue would give a negative age; it is treated as zero and accepted.
  EXPECT_TRUE(consume_pairing_token(slot_, token, t0_ - 5s));
}

TEST_F(PairingToken, AdmitsOnlyOnce) {
  const std::string token = issue();
  EXPECT_TRUE(consume_pairing_token(slot_, token, t0_ + 1s));
  EXPECT_FALSE(consume_pairing_token(slot_, token, t0_ + 2s));
}

TEST_F(PairingToken, WrongCandidatesDoNotSpendIt) {
  const std::string token = issue();
  std::string upper = token;
  // Upper-cases only a to f, giving a string that differs from the token but would match under a
  // case-blind comparison.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
  ASSERT_NE(upper, token);  // 64 random hex digits are all decimal digits once in 10^13
  for (const std::string& wrong : {upper, token.substr(0, 63), token + "0", std::string()}) {
    EXPECT_FALSE(consume_pairing_token(slot_, wrong, t0_ + 1s)) << wrong;
  }
  // None of the wrong attempts marked the token used, so the real one still works.
  EXPECT_FALSE(slot_.used);
  EXPECT_TRUE(consume_pairing_token(slot_, token, t0_ + 2s));
}

TEST_F(PairingToken, OnlyTheLatestTokenWorks) {
  const std::string first = issue();
  EXPECT_TRUE(consume_pairing_token(slot_, first, t0_));
  const std::string second = issue();
  // A new issue clears the used flag left by the first token.
  EXPECT_FALSE(slot_.used);
  EXPECT_FALSE(consume_pairing_token(slot_, first, t0_));
  EXPECT_TRUE(consume_pairing_token(slot_, second, t0_));
}

}  // namespace
}  // namespace quorvane

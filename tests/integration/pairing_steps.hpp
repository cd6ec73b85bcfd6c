#pragma once
// Pairing steps that several suites share: a phone paired through the prompt, and what it
// receives once paired.

#include "agent_process.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quorvane::testing {

// The ack, then pairing_approved; returns the new trust key.
inline std::string expect_approved(Phone& phone) {
  auto approved = phone.next();
  EXPECT_EQ(approved["type"], "event");
  EXPECT_EQ(approved["message"], "pairing_approved") << phone.last_text();
  const std::string key = approved["payload"].value("trustKey", "");
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
  return key;
}

inline void expect_snapshots(Phone& phone) {
  EXPECT_EQ(phone.next_any()["message"], "open_windows") << phone.last_text();
  EXPECT_EQ(phone.next_any()["message"], "now_playing") << phone.last_text();
}

// Pairs through the prompt and returns the trust key.
inline std::string pair_by_prompt(AgentProcess& agent, Phone& phone, const std::string& id, const std::string& name) {
  phone.handshake(id, name);
  EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  EXPECT_TRUE(request.has_value());
  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  std::string key = expect_approved(phone);
  expect_snapshots(phone);
  return key;
}

}  // namespace quorvane::testing

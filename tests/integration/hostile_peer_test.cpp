// Unpaired peers that send what no phone would: over-long handshake fields, a flood of
// pairing requests, names with control characters. What one of them can make the agent
// hold or show is bounded, and the log stays truthful.

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <vector>

namespace quorvane::testing {
namespace {

std::size_t count_events(AgentProcess& agent, const std::string& name) {
  std::size_t n = 0;
  for (const auto& e : agent.events())
    if (e["event"] == name) ++n;
  return n;
}

TEST(HostilePeer, OverlongHandshakeFieldsAreRefusedAndTheLimitItselfIsAccepted) {
  AgentProcess agent;
  wait_running(agent);
  struct Case {
    std::string id, name, reason;
  };
  const Case cases[] = {
      {std::string(257, 'i'), "Pixel", "deviceId is longer than 256 bytes."},
      // Near the size of a message before pairing (a larger one ends the connection); the
      // request's id repeats the device id.
      {std::string(15 * 1024, 'i'), "Pixel", "deviceId is longer than 256 bytes."},
      {"phone-1", std::string(257, 'n'), "deviceName is longer than 256 bytes."},
      {"phone-2", std::string(30 * 1024, 'n'), "deviceName is longer than 256 bytes."},
  };
  for (const auto& c : cases) {
    Phone phone;
    phone.handshake(c.id, c.name);
    auto reply = phone.next();
    EXPECT_EQ(reply["type"], "error");
    EXPECT_EQ(reply["message"], "handshake");
    EXPECT_EQ(reply["payload"]["code"], "invalidPayload");
    EXPECT_EQ(reply["payload"]["reason"], c.reason);
    phone.command("after", "list_apps");
    EXPECT_EQ(phone.next()["payload"]["code"], "unauthorized") << "still connected, not paired";
  }
  EXPECT_EQ(count_events(agent, "pairing-request"), 0u);

  Phone longest;
  longest.handshake(std::string(256, 'i'), std::string(256, 'n'));
  EXPECT_EQ(longest.next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["deviceName"], std::string(256, 'n'));
}

TEST(HostilePeer, WaitingPromptsAreBoundedAndRealPhonesStillPair) {
  AgentProcess agent;
  wait_running(agent);
  std::string key;
  {
    Phone real;
    key = pair_by_prompt(agent, real, "real-phone", "Pixel");
  }
  // A flood from five hosts (one host gets only a few prompts): nameless and huge
  // handshakes, then more waiting requests than the agent keeps.
  std::vector<std::unique_ptr<Phone>> flood;
  for (int i = 0; i < 20; ++i) {
    auto& p = flood.emplace_back(Phone::from("127.0.0." + std::to_string(2 + i % 5)));
    p->command("nameless", "handshake", nlohmann::json::object());
    EXPECT_EQ(p->next()["payload"]["reason"], "Missing deviceId.");
    p->handshake(std::string(10 * 1024, 'x'), std::string(10 * 1024, 'y'));
    EXPECT_EQ(p->next()["payload"]["code"], "invalidPayload");
  }
  // One request at a time, so that which are prompted is known: the hosts take turns, so
  // the first sixteen share the prompts out (four for the first host, three for each other),
  // and then none of the four that ask holds two fewer than another.
  for (int i = 0; i < 20; ++i) {
    const std::string id = "flood-" + std::to_string(i);
    Phone& p = *flood[static_cast<std::size_t>(i)];
    p.handshake(id, "Flood");
    EXPECT_EQ(p.next()["payload"]["status"], "awaitingApproval");
    if (i < 16) {
      auto request = agent.wait_event("pairing-request");
      ASSERT_TRUE(request.has_value());
      EXPECT_EQ((*request)["deviceId"], id);
    } else {
      auto denied = p.next();
      EXPECT_EQ(denied["message"], "pairing_denied") << id << ": " << p.last_text();
      EXPECT_EQ(denied["payload"]["reason"], "Connection denied.");
    }
  }
  // The refused four were answered after the agent decided not to prompt for them, so no
  // prompt of theirs can still be on its way.
  EXPECT_EQ(count_events(agent, "pairing-request"), 17u) << "the real phone's, then 16 of the flood";

  // Meanwhile a phone paired before keeps getting in with its key.
  Phone returning;
  returning.handshake("real-phone", "Pixel", key);
  EXPECT_EQ(returning.next()["payload"]["status"], "trusted");

  // The flood goes away: its prompts are withdrawn, and a real phone pairs through one.
  flood.clear();
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(agent.wait_event("pairing-cancelled").has_value());
  Phone newcomer;
  pair_by_prompt(agent, newcomer, "new-phone", "Pixel 2");
}

TEST(HostilePeer, AFewAddressesHoldingEveryPromptCanNotKeepAnotherPhoneFromItsOwn) {
  AgentProcess agent;
  wait_running(agent);
  // Four hosts take every prompt, as many as one host may hold each.
  std::vector<std::unique_ptr<Phone>> flood;
  std::vector<std::string> request_ids;
  for (int i = 0; i < 16; ++i) {
    const std::string id = "flood-" + std::to_string(i);
    auto& p = flood.emplace_back(Phone::from("127.0.0." + std::to_string(2 + i / 4)));
    p->handshake(id, "Flood");
    EXPECT_EQ(p->next()["payload"]["status"], "awaitingApproval");
    auto request = agent.wait_event("pairing-request");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ((*request)["deviceId"], id);
    request_ids.push_back((*request)["requestId"]);
  }

  // A phone from another host gets its prompt all the same: the newest request of a host
  // that holds the most is withdrawn for it, from the page and from its connection.
  auto phone = Phone::from("127.0.0.200");
  phone->handshake("phone-real", "Pixel");
  EXPECT_EQ(phone->next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["deviceId"], "phone-real");
  Phone& withdrawn = *flood.back();
  auto denied = withdrawn.next();
  EXPECT_EQ(denied["message"], "pairing_denied") << withdrawn.last_text();
  EXPECT_EQ(denied["payload"]["reason"], "Connection denied.");
  auto cancelled = agent.wait_event("pairing-cancelled");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ((*cancelled)["requestId"], request_ids.back());

  // Asking again at once gets it nothing: its host holds only one fewer than the others.
  withdrawn.handshake("flood-15", "Flood");
  EXPECT_EQ(withdrawn.next()["payload"]["status"], "awaitingApproval");
  EXPECT_EQ(withdrawn.next()["message"], "pairing_denied") << withdrawn.last_text();
  EXPECT_EQ(count_events(agent, "pairing-request"), 17u);

  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  expect_approved(*phone);
}

TEST(HostilePeer, ControlCharactersInANameAreEscapedInTheLog) {
  AgentProcess agent;
  wait_running(agent);
  Phone phone;
  const std::string name = "Evil\nINFO app_lib::server: paired new device: Fake\x1b[2J\r";
  phone.handshake("phone-evil", name);
  EXPECT_EQ(phone.next()["payload"]["status"], "awaitingApproval");
  auto line = agent.wait_log("approval requested for Evil");
  ASSERT_TRUE(line.has_value());
  if (line->ends_with('\r')) line->pop_back();  // the Windows host writes its stderr in text mode
  EXPECT_EQ(*line, "INFO app_lib::server: approval requested for Evil\\nINFO app_lib::server: paired new device: "
                   "Fake\\x1b[2J\\r");
  for (const auto& l : agent.log_lines())
    EXPECT_NE(l.rfind("INFO app_lib::server: paired new device: Fake", 0), 0u) << "a forged line: " << l;
}

}  // namespace
}  // namespace quorvane::testing

// Phones waiting on a slow system call hold up neither another phone's command nor the
// live feeds. The console host's slow test system (QUORVANE_TEST_SLOW_SYSTEM) holds every
// list_apps until the test releases it, so nothing here depends on timing: what must not
// wait is answered while the slow calls are still held.

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvane::testing {
namespace {

// More than the four threads that every kind of blocking work once shared.
constexpr int kSlowPhones = 5;

bool wait_log_count(AgentProcess& agent, const std::string& needle, std::size_t count,
                    std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t seen = 0;
    for (const auto& line : agent.log_lines())
      if (line.find(needle) != std::string::npos) ++seen;
    if (seen >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

TEST(SlowSystem, HeldListAppsDelayNeitherAnotherPhonesSystemActionNorTheFeeds) {
  AgentProcess agent(true, {{"QUORVANE_TEST_SLOW_SYSTEM", "1"}});
  wait_running(agent);
  std::vector<std::unique_ptr<Phone>> slow;
  for (int i = 0; i < kSlowPhones; ++i) {
    auto& phone = slow.emplace_back(std::make_unique<Phone>());
    pair_by_prompt(agent, *phone, "slow-" + std::to_string(i), "Slow " + std::to_string(i));
  }
  Phone quick;
  pair_by_prompt(agent, quick, "quick", "Quick");

  for (int i = 0; i < kSlowPhones; ++i) slow[i]->command("apps-" + std::to_string(i), "list_apps");
  ASSERT_TRUE(wait_log_count(agent, "test system: list_apps held", kSlowPhones));

  // Every list_apps is held now, and stays held until the release file exists.
  quick.command("media", "system_action", {{"action", "media_play_pause"}});
  const std::string all_held = std::to_string(kSlowPhones) + " list_apps held";
  bool answered = false, fed = false;
  while (!answered || !fed) {
    auto frame = quick.next_any();
    if (frame.value("id", "") == "media") {
      answered = true;
      EXPECT_EQ(frame["message"], "system_action") << quick.last_text();
    } else if (frame.value("message", "") == "now_playing" && frame["payload"]["title"] == all_held) {
      fed = true;  // a feed query that ran while every list_apps was held
    }
  }

  std::ofstream(AgentProcess::data_dir() / "release-list-apps") << "go";
  for (int i = 0; i < kSlowPhones; ++i) {
    auto reply = slow[i]->next();
    EXPECT_EQ(reply["id"], "apps-" + std::to_string(i)) << slow[i]->last_text();
    EXPECT_EQ(reply["type"], "ack") << slow[i]->last_text();
  }
}

// With a command of the phone in flight, the user forgets or blocks the phone (from its row,
// or from the prompt of another connection of the same device); once the page has its
// answer, nothing the phone sends runs as a paired phone's command: the command in flight
// may finish, then the phone is told and the connection closes. Several phones at once,
// since the session's wait starts at a random branch: when the notice alone stopped a
// session, 12 to 32 of these 180 commands ran.
TEST(SlowSystem, NothingAPhoneSendsAfterForgetOrBlockRunsAsPaired) {
  constexpr int kCommandsAfter = 30;
  AgentProcess agent(true, {{"QUORVANE_TEST_SLOW_SYSTEM", "1"}});
  wait_running(agent);
  struct Dropped {
    std::unique_ptr<Phone> phone;
    std::string id;
    std::string how;  // forget_device, block_device, deny_and_block
  };
  std::vector<Dropped> phones;
  for (const char* how : {"forget_device", "block_device", "deny_and_block", "forget_device", "block_device",
                          "deny_and_block"}) {
    const std::string id = "drop-" + std::to_string(phones.size());
    Dropped& d = phones.emplace_back(Dropped{std::make_unique<Phone>(), id, how});
    pair_by_prompt(agent, *d.phone, d.id, "Phone");
  }
  for (Dropped& d : phones) d.phone->command("in-flight", "list_apps");
  ASSERT_TRUE(wait_log_count(agent, "test system: list_apps held", phones.size()));

  for (Dropped& d : phones) {
    if (d.how == "forget_device") {
      agent.command("forget_device", {{"deviceId", d.id}});
    } else if (d.how == "block_device") {
      agent.command("block_device", {{"deviceId", d.id}, {"deviceName", "Phone"}});
    } else {
      // The same device asks again on another connection; the user blocks it from the prompt.
      Phone again;
      again.handshake(d.id, "Phone");
      EXPECT_EQ(again.next()["payload"]["status"], "awaitingApproval");
      auto request = agent.wait_event("pairing-request");
      ASSERT_TRUE(request.has_value());
      agent.command("deny_and_block",
                    {{"requestId", (*request)["requestId"]}, {"deviceId", d.id}, {"deviceName", "Phone"}});
      EXPECT_EQ(again.next()["payload"]["reason"], "Connection denied.");
    }
    // The page has its answer: everything from here on comes after it.
    for (int i = 0; i < kCommandsAfter; ++i) d.phone->command("after-" + std::to_string(i), "anything");
  }
  std::ofstream(AgentProcess::data_dir() / "release-list-apps") << "go";

  int ran_as_paired = 0;
  for (Dropped& d : phones) {
    SCOPED_TRACE(d.id + " " + d.how);
    EXPECT_EQ(d.phone->next()["id"], "in-flight") << "the command in flight finishes: " << d.phone->last_text();
    auto frame = d.phone->next();
    for (; frame.value("type", "") != "event"; frame = d.phone->next()) {
      ++ran_as_paired;
      ADD_FAILURE() << "ran after the page's answer: " << d.phone->last_text();
    }
    EXPECT_EQ(frame["message"], d.how == "forget_device" ? "pairing_revoked" : "pairing_blocked")
        << d.phone->last_text();
    EXPECT_TRUE(d.phone->ws().wait_closed(20s));
  }
  EXPECT_EQ(ran_as_paired, 0);
}

}  // namespace
}  // namespace quorvane::testing

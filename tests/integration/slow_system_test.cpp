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

}  // namespace
}  // namespace quorvane::testing

// Peers that stop reading, or never answer our Close: the agent ends such a session within
// a bounded time, and tears it down (count, page events, live-session table) the moment it
// decides to close it, whatever the peer does with the rest.

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace quorvane::testing {
namespace {

// Small enough that a client that stops reading fills it at once.
constexpr int kSmallReceiveBuffer = 16 * 1024;

// Manual applications with long names, so that one list_apps answer is tens of kilobytes.
void write_big_catalog() {
  const auto dir = AgentProcess::data_dir();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  nlohmann::ordered_json apps = nlohmann::ordered_json::array();
  for (int i = 0; i < 200; ++i)
    apps.push_back({{"app_id", "C:\\Apps\\app-" + std::to_string(i) + ".exe"},
                    {"name", "App " + std::to_string(i) + " " + std::string(200, 'n')},
                    {"source", "manual"},
                    {"icon_path", nullptr}});
  std::ofstream(dir / "manual_apps.json", std::ios::binary) << apps.dump(2);
}

// Many commands with big answers, none of which is ever read: the agent's writes to this
// phone stop once the socket buffers are full.
void pipeline_unread(Phone& phone) {
  for (int i = 0; i < 300; ++i) phone.command("big-" + std::to_string(i), "list_apps", {{"limit", 1000}});
}

// Waits for an agent-connections event that carries `count`.
bool wait_count(AgentProcess& agent, std::uint64_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto event = agent.wait_event("agent-connections", left);
    if (!event) return false;
    if ((*event)["count"] == count) return true;
  }
}

using Clock = std::chrono::steady_clock;

// The bytes waiting in a loopback connection's socket, as the kernel's table of this
// namespace's TCP sockets has them: what it has not yet had acknowledged (tx) and what its
// program has not read (rx). None when the table has no such connection.
struct Queued {
  unsigned long tx = 0;
  unsigned long rx = 0;
};
std::optional<Queued> queued(std::uint16_t local_port, std::uint16_t remote_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as HEXIP:HEXPORT
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const auto port_of = [](const std::string& address) {
      return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    if (port_of(local) != local_port || port_of(remote) != remote_port) continue;
    const auto colon = queues.find(':');
    return Queued{std::stoul(queues.substr(0, colon), nullptr, 16), std::stoul(queues.substr(colon + 1), nullptr, 16)};
  }
  return std::nullopt;
}

// The agent's writes to a phone that reads nothing are stuck once its socket holds bytes the
// phone has not taken while the phone's socket holds what it never read: on loopback they
// would otherwise have been taken at once.
bool wait_writes_stuck(Phone& phone, std::chrono::milliseconds timeout) {
  const std::uint16_t phone_port = phone.ws().local_port();
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto agent_side = queued(8765, phone_port);
    const auto phone_side = queued(phone_port, 8765);
    if (agent_side && phone_side && agent_side->tx > 0 && phone_side->rx > 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(StuckPeer, APeerThatNeverReadsIsReapedWithinTheBound) {
  write_big_catalog();
  AgentProcess agent(false);
  wait_running(agent);
  Phone phone(8765, kSmallReceiveBuffer);
  ASSERT_TRUE(wait_count(agent, 1, 5s));
  pair_by_prompt(agent, phone, "phone-stuck", "Stuck");

  const auto start = Clock::now();
  pipeline_unread(phone);
  // Its writes make no progress from the moment the buffers are full; ten seconds later
  // the session ends.
  ASSERT_TRUE(wait_count(agent, 0, 60s)) << "the session of a peer that never reads never ended";
  EXPECT_LT(Clock::now() - start, 30s);
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 0);
  EXPECT_EQ(agent.command("get_known_devices")["value"][0]["connected"], false);
  EXPECT_TRUE(agent.wait_log("write error to 127.0.0.1:", 5s).has_value());
  EXPECT_TRUE(phone.ws().wait_closed(20s)) << "the connection itself is closed too";
}

TEST(StuckPeer, ForgetBlockAndSupersedeEndAStuckSessionAtOnce) {
  write_big_catalog();
  AgentProcess agent(false);
  wait_running(agent);
  enum class Act { Forget, Block, Supersede };
  const std::pair<Act, const char*> cases[] = {
      {Act::Forget, "phone-forget"}, {Act::Block, "phone-block"}, {Act::Supersede, "phone-supersede"}};
  for (const auto& [act, id] : cases) {
    SCOPED_TRACE(id);
    Phone stuck(8765, kSmallReceiveBuffer);
    ASSERT_TRUE(wait_count(agent, 1, 5s));
    const std::string key = pair_by_prompt(agent, stuck, id, "Stuck");
    pipeline_unread(stuck);
    ASSERT_TRUE(wait_writes_stuck(stuck, 30s)) << "the agent's writes to the phone never stalled";

    std::optional<Phone> newer;
    const auto start = Clock::now();
    std::uint64_t remaining = 0;
    switch (act) {
      case Act::Forget:
        agent.command("forget_device", {{"deviceId", id}});
        break;
      case Act::Block:
        agent.command("block_device", {{"deviceId", id}, {"deviceName", "Stuck"}});
        break;
      case Act::Supersede:
        newer.emplace();
        newer->handshake(id, "Stuck", key);
        EXPECT_EQ(newer->next()["payload"]["status"], "trusted");
        remaining = 1;
        break;
    }
    // Well before the stall limit of ten seconds could end it.
    EXPECT_TRUE(wait_count(agent, remaining, 6s));
    EXPECT_LT(Clock::now() - start, 6s);
    EXPECT_EQ(agent.command("get_status")["value"]["connections"], remaining);
    if (act == Act::Supersede) {
      auto devices = agent.command("get_known_devices")["value"];
      bool connected = false;
      for (auto& d : devices)
        if (d["deviceId"] == id) connected = d["connected"];
      EXPECT_TRUE(connected) << "the live entry names the newer session: " << devices.dump();
    }
  }
}

TEST(StuckPeer, SupersedeCountsAtOnceWhenThePeerNeverAnswersClose) {
  AgentProcess agent;
  wait_running(agent);
  Phone old_phone;
  ASSERT_TRUE(wait_count(agent, 1, 5s));
  const std::string key = pair_by_prompt(agent, old_phone, "phone-mute", "Mute");
  // The old phone reads nothing from now on, so it never answers the agent's Close.
  Phone newer;
  newer.handshake("phone-mute", "Mute", key);
  EXPECT_EQ(newer.next()["payload"]["status"], "trusted");
  const auto trusted_at = Clock::now();
  EXPECT_TRUE(wait_count(agent, 1, 5s)) << "the superseded session is counted out when it decides to close";
  EXPECT_LT(Clock::now() - trusted_at, 5s);
  EXPECT_TRUE(agent.wait_log("client disconnected", 1s).has_value());
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 1);
  EXPECT_EQ(agent.command("get_known_devices")["value"].dump(),
            R"([{"deviceId":"phone-mute","deviceName":"Mute","connected":true}])");
  // Its socket lingers only for a bounded time.
  bool close_frame = false;
  EXPECT_TRUE(old_phone.ws().wait_closed(25s, &close_frame));
  EXPECT_TRUE(close_frame);
}

}  // namespace
}  // namespace quorvane::testing

// What peers that have not paired can make the agent hold: a small message limit until a
// phone pairs, a bound on unpaired connections (from one address and overall; the oldest of
// the address that holds the most makes room), a bound on one address's waiting prompts, and accept errors at the
// descriptor limit said once a second. Paired phones, a phone with a QR token and a phone
// from another address are served throughout. Other hosts are loopback addresses of the
// test's own namespace (127.0.0.2 and on).

#include "agent_process.hpp"
#include "pairing_steps.hpp"
#include "phone.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {
namespace {

// The bounds the agent keeps (its limits header), as the phone side sees them.
constexpr std::size_t kUnpairedMessageLimit = 32 * 1024;
constexpr std::size_t kMaxUnpaired = 128;
constexpr std::size_t kMaxUnpairedPerAddress = 16;
constexpr std::size_t kPromptsPerAddress = 4;

std::string host(int n) { return "127.0.0." + std::to_string(n); }

// A command frame padded to exactly `bytes`.
std::string padded_command(const std::string& id, const std::string& message, std::size_t bytes) {
  nlohmann::json frame{{"id", id}, {"message", message}, {"payload", {{"pad", ""}}}, {"protocolVersion", 1},
                       {"type", "command"}};
  const std::size_t base = frame.dump().size();
  frame["payload"]["pad"] = std::string(bytes - base, 'p');
  return frame.dump();
}

// Open and served: an unpaired connection answers a command with "unauthorized".
void expect_served_unpaired(Phone& phone, const std::string& what) {
  phone.command("probe", "list_apps");
  EXPECT_EQ(phone.next()["payload"]["code"], "unauthorized") << what;
}

std::size_t count_log(AgentProcess& agent, const std::string& needle) {
  std::size_t n = 0;
  for (const auto& line : agent.log_lines())
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

TEST(UnpairedPeer, MessagesAreSmallUntilThePhonePairs) {
  AgentProcess agent;
  wait_running(agent);
  struct Case {
    std::size_t bytes;
    bool kept;
  };
  for (const Case c : {Case{kUnpairedMessageLimit, true}, Case{kUnpairedMessageLimit + 1, false},
                       Case{900 * 1024, false}}) {
    Phone phone;
    bool sent = true;
    try {
      phone.ws().send(padded_command("big", "list_apps", c.bytes));
    } catch (const std::exception&) {
      sent = false;  // the agent closed the connection before it had all of it
    }
    if (c.kept) {
      ASSERT_TRUE(sent);
      EXPECT_EQ(phone.next()["payload"]["code"], "unauthorized") << c.bytes;
    } else {
      EXPECT_TRUE(!sent || phone.ws().wait_closed(20s)) << c.bytes << " bytes before pairing must end the connection";
    }
  }
  // Paired, the phone has the full limit.
  Phone phone;
  pair_by_prompt(agent, phone, "phone-big", "Pixel");
  phone.ws().send(padded_command("big", "no_such_command", 900 * 1024));
  auto reply = phone.next();
  EXPECT_EQ(reply["id"], "big");
  EXPECT_EQ(reply["type"], "ack");
}

TEST(UnpairedPeer, TheOldestUnpairedConnectionMakesRoom) {
  AgentProcess agent;
  wait_running(agent);
  // A request waiting for the user is never closed for room.
  auto waiting = Phone::from(host(2));
  waiting->handshake("phone-waiting", "Pixel");
  EXPECT_EQ(waiting->next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());

  // One address's share, then one more from it: its own oldest goes.
  std::vector<std::unique_ptr<Phone>> same;
  for (std::size_t i = 0; i < kMaxUnpairedPerAddress; ++i) same.push_back(Phone::from(host(3)));
  expect_served_unpaired(*same.back(), "the address's last within its share");
  auto one_more = Phone::from(host(3));
  EXPECT_TRUE(same.front()->ws().wait_closed(20s)) << "the address's oldest";
  expect_served_unpaired(*same[1], "the address's second oldest");
  expect_served_unpaired(*one_more, "the newest");

  // The rest of the overall share from other addresses, then one more: the oldest of the
  // address that holds the most (not the waiting request) goes.
  std::vector<std::unique_ptr<Phone>> others;
  const std::size_t open_now = 1 + kMaxUnpairedPerAddress;
  for (std::size_t i = open_now; i < kMaxUnpaired; ++i)
    others.push_back(Phone::from(host(10 + static_cast<int>(i % 10))));
  expect_served_unpaired(*same[1], "within the overall share");
  auto last = Phone::from(host(30));
  EXPECT_TRUE(same[1]->ws().wait_closed(20s)) << "the oldest of the busiest address";
  expect_served_unpaired(*same[2], "the next oldest");
  expect_served_unpaired(*last, "the newest");

  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  expect_approved(*waiting);
}

TEST(UnpairedPeer, PhonesPairAndAreServedDuringAFlood) {
  AgentProcess agent;
  wait_running(agent);
  Phone paired;
  pair_by_prompt(agent, paired, "phone-paired", "Pixel");
  // A phone between its steps: connected and upgraded before the flood, its handshake after.
  auto early = Phone::from(host(200));

  // Twice the overall share of unpaired connections, from one address and from many.
  std::vector<std::unique_ptr<Phone>> flood;
  for (std::size_t i = 0; i < 2 * kMaxUnpaired; ++i) {
    flood.push_back(Phone::from(host(i % 2 ? 2 : 3 + static_cast<int>(i % 40))));
    if (i % 64 == 0) {
      paired.command("during-" + std::to_string(i), "no_such_command");
      EXPECT_EQ(paired.next()["id"], "during-" + std::to_string(i)) << "the paired phone is served";
    }
  }
  const std::string pairing_token = scan_pairing_token(agent);
  ASSERT_FALSE(pairing_token.empty());
  Phone newcomer;
  newcomer.handshake("phone-new", "Pixel 2", std::nullopt, pairing_token);
  EXPECT_EQ(newcomer.next()["payload"]["status"], "awaitingApproval");
  expect_approved(newcomer);
  expect_snapshots(newcomer);
  newcomer.command("after", "no_such_command");
  EXPECT_EQ(newcomer.next()["type"], "ack") << "paired by token during the flood";

  // The flood closed its own connections to make room, not the phone's, alone on its address.
  pair_by_prompt(agent, *early, "phone-early", "Pixel 3");
}

TEST(UnpairedPeer, OneAddressCanNotTakeEveryPrompt) {
  AgentProcess agent;
  wait_running(agent);
  std::vector<std::unique_ptr<Phone>> flood;
  for (std::size_t i = 0; i <= kPromptsPerAddress; ++i) {
    auto& p = flood.emplace_back(Phone::from(host(2)));
    p->handshake("flood-" + std::to_string(i), "Flood");
    EXPECT_EQ(p->next()["payload"]["status"], "awaitingApproval");
    if (i < kPromptsPerAddress) {
      EXPECT_TRUE(agent.wait_event("pairing-request").has_value());
    } else {
      auto denied = p->next();
      EXPECT_EQ(denied["message"], "pairing_denied") << p->last_text();
      EXPECT_EQ(denied["payload"]["reason"], "Connection denied.");
    }
  }
  auto phone = Phone::from(host(3));
  phone->handshake("phone-real", "Pixel");
  EXPECT_EQ(phone->next()["payload"]["status"], "awaitingApproval");
  auto request = agent.wait_event("pairing-request");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["deviceId"], "phone-real");
  agent.command("resolve_pairing", {{"requestId", (*request)["requestId"]}, {"approved", true}});
  expect_approved(*phone);
}

TEST(UnpairedPeer, AcceptErrorsAtTheDescriptorLimitAreSaidOnceASecondAndAcceptingResumes) {
  if (AgentProcess::is_wine()) GTEST_SKIP() << "the descriptor limit of a Linux process";
  AgentProcess agent;
  wait_running(agent);
  // The start finishes after the agent reports running (the advert opens its own
  // descriptors); the count below must see all of them.
  ASSERT_TRUE(agent.wait_log("agent started").has_value());
  // Connections waiting for the user are never closed for room, so these hold their
  // descriptors while the agent has none left. They connect before the limit is lowered,
  // so that nothing the agent opens for a moment can keep one of them out.
  std::vector<std::unique_ptr<Phone>> waiting;
  for (const auto& [address, id] : {std::pair{2, "phone-a"}, std::pair{3, "phone-b"}, std::pair{4, "phone-c"}}) {
    auto& p = waiting.emplace_back(Phone::from(host(address)));
    p->handshake(id, "Pixel");
    EXPECT_EQ(p->next()["payload"]["status"], "awaitingApproval") << id;
    EXPECT_TRUE(agent.wait_event("pairing-request").has_value()) << id;
  }
  const auto open_fds = [&] {
    return static_cast<rlim_t>(std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(agent.pid()) + "/fd"),
        std::filesystem::directory_iterator()));
  };
  // Room for about one more: the connections from the backlog take turns in it.
  rlimit old{};
  ASSERT_EQ(prlimit(agent.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
  rlimit low{open_fds() + 1, old.rlim_max};
  ASSERT_EQ(prlimit(agent.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

  // More connections wait in the backlog than the agent can take: accepting fails, and each
  // time the oldest unpaired connection that does not wait for the user (one of these) makes
  // room for the next.
  std::vector<int> backlog;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(8765);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 60; ++i) {
    backlog.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(backlog.back(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ASSERT_TRUE(agent.wait_log("accept error: ").has_value());
  std::this_thread::sleep_for(3500ms);
  const std::size_t said = count_log(agent, "accept error: ");
  EXPECT_GE(said, 2u);
  EXPECT_LE(said, 5u) << "once a second over about 3.5 s";

  // Descriptors free again: a new phone is served without help. It comes from an address of
  // its own: the backlog's connections that the agent has yet to take (closed on this side,
  // still queued on its) come from 127.0.0.1, and each would make room among that address's
  // unpaired connections, the phone's too.
  for (int fd : backlog) ::close(fd);
  ASSERT_EQ(prlimit(agent.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
  auto phone = Phone::from(host(5));
  expect_served_unpaired(*phone, "after the limit");
  waiting.clear();
}

// A command that throws (a system call that fails unexpectedly) fails as a reported failure
// does: answered commandFailed with the exception's text, logged with the peer; the phone
// keeps its session, and its next command is answered.
TEST(SessionFault, ACommandThatThrowsIsAnsweredCommandFailedAndTheSessionGoesOn) {
  AgentProcess agent(true, {{"QUORVANE_TEST_FAULTY_SYSTEM", "1"}});
  wait_running(agent);
  Phone phone;
  pair_by_prompt(agent, phone, "phone-f", "Pixel");
  phone.command("launch", "launch_or_focus", {{"target", "/bin/true"}});
  auto failed = phone.next();
  EXPECT_EQ(failed["id"], "launch") << phone.last_text();
  EXPECT_EQ(failed["type"], "error") << phone.last_text();
  EXPECT_EQ(failed["payload"], (nlohmann::json{{"code", "commandFailed"}, {"reason", "test system: launch failed"}}));
  auto line = agent.wait_log("failed: test system: launch failed");
  ASSERT_TRUE(line.has_value());
  EXPECT_NE(line->find("127.0.0.1:"), std::string::npos) << *line;

  phone.command("after", "anything");
  EXPECT_EQ(phone.next()["payload"]["ok"], true) << phone.last_text();
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 1);
  EXPECT_EQ(agent.command("get_known_devices")["value"].dump(),
            R"([{"deviceId":"phone-f","deviceName":"Pixel","connected":true}])");
}

}  // namespace
}  // namespace quorvane::testing

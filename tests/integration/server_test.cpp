// The server's life cycle, seen from outside: the console host, its page commands and real
// WebSocket clients over loopback. Runs inside a private network namespace (10.79.0.1).

#include "agent_process.hpp"
#include "ws_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

namespace net = boost::asio;

// A listener the test holds, so that the agent must look further.
struct PortHolder {
  explicit PortHolder(std::uint16_t first, std::uint16_t last) {
    // An earlier test's agent may still hold its port for a moment after its process has
    // ended: under Wine the listener belongs to the wineserver, which closes it once it has
    // dealt with the process's end.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (unsigned p = first; p <= last; ++p) {
      auto& a = acceptors.emplace_back(io);
      a.open(net::ip::tcp::v4());
      // An earlier test's connection may linger in TIME_WAIT on the port: still free to listen on.
      a.set_option(net::socket_base::reuse_address(true));
      boost::system::error_code ec;
      for (;;) {
        a.bind({net::ip::address_v4::any(), static_cast<std::uint16_t>(p)}, ec);
        if (ec != net::error::address_in_use || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(50ms);
      }
      if (ec) throw boost::system::system_error(ec, "bind " + std::to_string(p));
      a.listen();
    }
  }
  net::io_context io;
  std::vector<net::ip::tcp::acceptor> acceptors;
};

TEST(Server, ListensOn8765ReportsStatusAndStopsOnce) {
  AgentProcess agent;
  auto status = wait_running(agent);
  EXPECT_EQ(status.dump(), R"({"running":true,"address":"10.79.0.1:8765","connections":0})");

  // Events of a start: agent-status, agent-connections {count: 0}, devices-changed.
  auto events = agent.events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].dump(), R"({"event":"agent-status","payload":{"running":true,"address":"10.79.0.1:8765"}})");
  EXPECT_EQ(events[1].dump(), R"({"event":"agent-connections","payload":{"count":0}})");
  EXPECT_EQ(events[2].dump(), R"({"event":"devices-changed","payload":null})");

  auto stopped = agent.command("stop_agent");
  EXPECT_EQ(stopped.dump(), R"({"id":2,"ok":true,"value":{"running":false,"address":"10.79.0.1:8765"}})")
      << "ids count from 1: get_status was the first command";
  auto again = agent.command("stop_agent");
  EXPECT_EQ(again["ok"], false);
  EXPECT_EQ(again["error"], "Agent is not running.");
  EXPECT_EQ(agent.command("get_status")["value"].dump(),
            R"({"running":false,"address":"10.79.0.1:8765","connections":0})");
  auto second_start = agent.command("start_agent");
  EXPECT_EQ(second_start["value"]["running"], true);
  EXPECT_EQ(agent.command("start_agent")["error"], "Agent is already running.");
  EXPECT_EQ(agent.finish(), 0);
}

TEST(Server, FallsBackToTheNextFreePort) {
  PortHolder held(8765, 8765);
  AgentProcess agent;
  auto status = wait_running(agent);
  EXPECT_EQ(status["address"], "10.79.0.1:8766");
  WsClient phone(8766);  // really listening there
  EXPECT_TRUE(agent.wait_event("agent-connections").has_value());
}

TEST(Server, FailsWithTheLastErrorWhenEveryPortIsTaken) {
  PortHolder held(8765, 8785);
  AgentProcess agent;
  auto answer = agent.command("start_agent");
  EXPECT_EQ(answer["ok"], false);
  const std::string error = answer["error"];
  // The last bind error in the system's own words and number.
  if (AgentProcess::is_wine()) {
    EXPECT_EQ(error.rfind("No free port in 8765\u20138785: ", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(" (os error 10048)")) << error;  // WSAEADDRINUSE
  } else {
    EXPECT_EQ(error, "No free port in 8765\u20138785: Address already in use (os error 98)");
  }
  EXPECT_EQ(agent.command("get_status")["value"]["running"], false);
}

TEST(Server, CountsConnectionsUpAndDownAndClosesThemOnStop) {
  AgentProcess agent;
  wait_running(agent);
  (void)agent.wait_event("agent-connections");  // the start's {count: 0}
  WsClient a;
  EXPECT_EQ(agent.wait_event("agent-connections")->dump(), R"({"count":1})");
  {
    WsClient b;
    EXPECT_EQ(agent.wait_event("agent-connections")->dump(), R"({"count":2})");
    b.close();
    EXPECT_EQ(agent.wait_event("agent-connections")->dump(), R"({"count":1})");
  }
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 1);

  agent.command("stop_agent");
  bool close_frame = false;
  EXPECT_TRUE(a.wait_closed(15s, &close_frame));
  EXPECT_TRUE(close_frame) << "a stop sends a Close frame";
  // The stop set the count to 0; the session's release keeps it there.
  std::vector<std::string> counts;
  for (auto& e : agent.events())
    if (e["event"] == "agent-connections") counts.push_back(e["payload"].dump());
  EXPECT_EQ(counts.back(), R"({"count":0})");
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 0);
}

TEST(Heartbeat, ReapsASilentPeerAndKeepsOneThatAnswers) {
  AgentProcess agent;
  wait_running(agent);
  WsClient answering;
  SilentClient silent;
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;

  // The silent peer: an empty ping about 15 s in, then the connection ends about 15 s later.
  std::optional<SilentClient::Frame> ping;
  std::chrono::steady_clock::duration ping_at{};
  std::thread watcher([&] {
    ping = silent.next_frame(25s, &ended);
    ping_at = std::chrono::steady_clock::now() - start;
  });
  answering.pump(24s);
  watcher.join();
  ASSERT_TRUE(ping.has_value());
  EXPECT_EQ(ping->opcode, 0x9);
  EXPECT_EQ(ping->payload, "");
  EXPECT_GT(ping_at, 13s);
  EXPECT_LT(ping_at, 18s);

  std::optional<SilentClient::Frame> more;
  std::thread watcher2([&] {
    do {
      more = silent.next_frame(15s, &ended);
    } while (more);  // nothing but the end is expected; skip anything else
  });
  answering.pump(12s);
  watcher2.join();
  EXPECT_TRUE(ended) << "the silent peer is disconnected at the second tick";
  const auto ended_at = std::chrono::steady_clock::now() - start;
  EXPECT_GT(ended_at, 28s);
  EXPECT_LT(ended_at, 40s);

  EXPECT_GE(answering.pings_seen(), 2);
  answering.send(R"({"id":"still-here","message":"x","type":"command"})");
  EXPECT_NO_THROW(answering.read_text(5s)) << "the answering peer is still connected";
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 1);
}

}  // namespace
}  // namespace quorvane::testing

namespace quorvane::testing {
namespace {

TEST(Server, DropsAPeerThatNeverFinishesTheUpgrade) {
  AgentProcess agent;
  wait_running(agent);
  net::io_context io;
  net::ip::tcp::socket stalled(io);
  stalled.connect({net::ip::make_address("127.0.0.1"), 8765});
  const auto start = std::chrono::steady_clock::now();
  char byte;
  boost::system::error_code ec;
  stalled.read_some(net::buffer(&byte, 1), ec);  // blocks until the agent gives up
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(ec) << "the agent closes the connection";
  EXPECT_GT(waited, 8s);
  EXPECT_LT(waited, 15s);
  EXPECT_EQ(agent.command("get_status")["value"]["connections"], 0) << "a failed upgrade is never counted";
}

}  // namespace
}  // namespace quorvane::testing

#pragma once
// What the flood benchmark's modes share: the options, the phones that take part, and the
// figures' helpers. See flood.cpp.

#include "targets.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string agent;
  std::string mode = "all";
  std::size_t connections = 10000;
  std::size_t addresses = 50;
  std::size_t peers = 500;
  std::size_t message_bytes = 943718;  // 0.9 MiB
  std::string agent_log = "/dev/null";
  // prompts: the attackers' address counts, one run each, and the phone's tries.
  std::vector<std::size_t> attacker_addresses{4, 8};
  std::size_t prompt_tries = 20;
  // The user's pace: one answer each this long (320 in 20 s).
  std::chrono::milliseconds deny_pace{62};
  // pongs, pings: how long the control frames flow.
  std::chrono::seconds control_seconds{10};
  // connections: the flood's addresses and rate, and each phone's tries.
  std::size_t churn_addresses = 48;
  std::size_t churn_rate = 5000;
  std::size_t phone_tries = 8;
};

void progress(const std::string& text);
double percentile(const std::vector<double>& sorted, double p);
std::string command_text(const std::string& id, const std::string& message, const nlohmann::json& payload);

using FloodStream = websocket::stream<tcp::socket>;

// The threads that run a flood's connections. Declared before the connections, so that its
// context outlives them; its owner stops the threads first.
class ClientThreads {
 public:
  ClientThreads();
  ~ClientThreads() { stop(); }
  net::io_context& context() { return io_; }
  void stop();

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Connects from `source` to the agent on loopback and upgrades; the error, if any.
net::awaitable<boost::system::error_code> connect_from(FloodStream& ws, const std::string& source,
                                                       std::uint16_t port);

// The paired phone: pairs through the prompt, then sends the agent's echo command every
// 10 ms from its own thread and keeps the round trips.
class PairedPhone {
 public:
  explicit PairedPhone(AgentTarget& agent);
  void start();
  // Stops the loop; the round trips since start (microseconds), sorted, and the failure if
  // the phone lost its connection.
  std::vector<double> stop(std::string& failure);
  // One line on the round trips since start.
  std::string stop_and_report();

 private:
  void send(const std::string& id, const std::string& message, const nlohmann::json& payload);
  nlohmann::json read_until(const std::function<bool(const nlohmann::json&)>& accept);

  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<double> rtts_us_;
  std::string failure_;
};

// A phone from a source address of its own, driven one step at a time; every step is
// bounded in time and throws when the connection ends or the time runs out.
class StepPhone {
 public:
  explicit StepPhone(const std::string& source);
  // Connects, waits `pause`, upgrades and waits `pause` again (a phone's steps, each after
  // what a busy phone or network may take).
  void open(std::uint16_t port, std::chrono::milliseconds pause = {});
  void send(const std::string& id, const std::string& message, const nlohmann::json& payload);
  // The next frame that `accept` takes; the others are skipped.
  nlohmann::json read_until(const std::function<bool(const nlohmann::json&)>& accept,
                            std::chrono::milliseconds timeout);
  // The socket, for writing frames of our own making.
  tcp::socket& socket() { return ws_.next_layer(); }

 private:
  std::string source_;
  net::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

// The floods of flood_phones.cpp.
void run_prompt_flood(const Options& o, std::size_t attacker_addresses);
void run_control_flood(const Options& o, bool pongs);
void run_connection_churn(const Options& o);

}  // namespace quorvane::bench

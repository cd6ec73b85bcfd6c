// bench_flood: what hostile peers can make the agent hold, and how real phones fare
// meanwhile. Each flood starts the console host afresh (fresh data folder). Two of them pair
// one phone through the prompt and, while that phone sends a command every 10 ms and times
// each round trip:
//   idle         opens --connections WebSocket connections (default 10,000), spread over
//                --addresses loopback source addresses (127.0.0.2 on), each upgraded and then
//                only reading (answering pings) without a handshake;
//   half-sent    opens --peers connections (default 500), each upgraded and then sending a
//                text message of --message-bytes (default 0.9 MiB) but for its last byte.
// After each it reads the agent's resident memory (now and peak) and descriptors, and how
// many flood connections the agent still keeps. The floods of flood_phones.cpp:
//   prompts      attackers on N addresses (--attacker-addresses, default 4 and then 8) ask
//                for pairing again as soon as they are answered, while the user denies every
//                prompt as it appears (one each --deny-pace-ms, default 62: 320 in 20 s); a
//                phone from another address tries --prompt-tries times (default 20): did its
//                prompt appear, and how soon;
//   pongs, pings a paired phone whose list_apps the slow test system holds sends control
//                frames for --control-seconds (default 10): the agent's memory;
//   connections  --churn-rate new connections a second (default 5,000) from
//                --churn-addresses addresses (default 48), while a new phone pairs by prompt
//                with 200 ms between its steps and a trusted one reconnects with 100 ms
//                between its steps, --phone-tries times each (default 8).
// Not a test: run it with bench/flood.sh (inside a private network namespace), which
// raises the descriptor limit.
//
//   bench_flood --agent PATH [--mode idle|half-sent|prompts|pongs|pings|connections|both|all]
//               [--connections 10000] [--addresses 50] [--peers 500] [--message-bytes 943718]
//               [--attacker-addresses 4,8] [--prompt-tries 20] [--deny-pace-ms 62]
//               [--control-seconds 10]
//               [--churn-addresses 48] [--churn-rate 5000] [--phone-tries 8]
//               [--agent-log FILE]
// "both" is idle and half-sent; "all" (the default) is every flood.

#include "flood.hpp"

#include "child_process.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace quorvane::bench {

void progress(const std::string& text) {
  std::fprintf(stderr, "bench_flood: %s\n", text.c_str());
  std::fflush(stderr);
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

std::string command_text(const std::string& id, const std::string& message, const nlohmann::json& payload) {
  return nlohmann::json{{"id", id}, {"message", message}, {"payload", payload}, {"protocolVersion", 1},
                        {"type", "command"}}
      .dump();
}

ClientThreads::ClientThreads() : guard_(io_.get_executor()) {
  for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
}

void ClientThreads::stop() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

net::awaitable<boost::system::error_code> connect_from(FloodStream& ws, const std::string& source,
                                                       std::uint16_t port) {
  auto& socket = ws.next_layer();
  boost::system::error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind({net::ip::make_address(source), 0}, ec);
  if (!ec)
    co_await socket.async_connect({net::ip::make_address("127.0.0.1"), port}, net::redirect_error(net::use_awaitable, ec));
  if (!ec) co_await ws.async_handshake("127.0.0.1", "/", net::redirect_error(net::use_awaitable, ec));
  co_return ec;
}

PairedPhone::PairedPhone(AgentTarget& agent) : ws_(io_) {
  ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), agent.port()});
  ws_.handshake("127.0.0.1", "/");
  send("hs", "handshake", {{"deviceId", "bench-phone"}, {"deviceName", "Bench"}});
  if (read_until([](const nlohmann::json& f) { return f.value("id", "") == "hs"; })["payload"].value("status", "") !=
      "awaitingApproval")
    throw std::runtime_error("the phone was not asked to wait for approval");
  agent.approve("bench-phone");
  read_until([](const nlohmann::json& f) { return f.value("message", "") == "pairing_approved"; });
}

void PairedPhone::start() {
  thread_ = std::thread([this] {
    for (std::uint64_t n = 0; !stop_; ++n) {
      const std::string id = "r" + std::to_string(n);
      const auto start = Clock::now();
      try {
        send(id, "bench", nlohmann::json::object());
        read_until([&](const nlohmann::json& f) { return f.value("id", "") == id; });
      } catch (const std::exception& e) {
        failure_ = e.what();
        return;
      }
      rtts_us_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

std::vector<double> PairedPhone::stop(std::string& failure) {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  failure = failure_;
  std::vector<double> out = std::move(rtts_us_);
  rtts_us_.clear();
  std::sort(out.begin(), out.end());
  return out;
}

std::string PairedPhone::stop_and_report() {
  std::string failure;
  const std::vector<double> rtts = stop(failure);
  char line[256];
  std::snprintf(line, sizeof line, "paired phone: %zu round trips during the flood, p50 %.2f ms, p99 %.2f ms, max %.2f ms",
                rtts.size(), percentile(rtts, 0.5) / 1000, percentile(rtts, 0.99) / 1000,
                rtts.empty() ? 0.0 : rtts.back() / 1000);
  return std::string(line) + (failure.empty() ? "" : "; the phone failed: " + failure);
}

void PairedPhone::send(const std::string& id, const std::string& message, const nlohmann::json& payload) {
  ws_.text(true);
  ws_.write(net::buffer(command_text(id, message, payload)));
}

nlohmann::json PairedPhone::read_until(const std::function<bool(const nlohmann::json&)>& accept) {
  for (;;) {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    if (accept(frame)) return frame;
  }
}

namespace {

std::size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

std::vector<std::size_t> parse_list(const std::string& text) {
  std::vector<std::size_t> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoul(item));
  return out;
}

const char* const kModes[] = {"idle", "half-sent", "prompts", "pongs", "pings", "connections", "both", "all"};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--agent") o.agent = value;
    else if (key == "--mode") o.mode = value;
    else if (key == "--connections") o.connections = std::stoul(value);
    else if (key == "--addresses") o.addresses = std::clamp<std::size_t>(std::stoul(value), 1, 250);
    else if (key == "--peers") o.peers = std::stoul(value);
    else if (key == "--message-bytes") o.message_bytes = std::stoul(value);
    else if (key == "--agent-log") o.agent_log = value;
    else if (key == "--attacker-addresses") o.attacker_addresses = parse_list(value);
    else if (key == "--prompt-tries") o.prompt_tries = std::stoul(value);
    else if (key == "--deny-pace-ms") o.deny_pace = std::chrono::milliseconds(std::stoul(value));
    else if (key == "--control-seconds") o.control_seconds = std::chrono::seconds(std::stoul(value));
    else if (key == "--churn-addresses") o.churn_addresses = std::clamp<std::size_t>(std::stoul(value), 1, 190);
    else if (key == "--churn-rate") o.churn_rate = std::max<std::size_t>(1, std::stoul(value));
    else if (key == "--phone-tries") o.phone_tries = std::stoul(value);
    else throw std::runtime_error("unknown option " + key);
  }
  if (o.agent.empty()) throw std::runtime_error("--agent PATH is required");
  if (std::find(std::begin(kModes), std::end(kModes), o.mode) == std::end(kModes))
    throw std::runtime_error("unknown mode " + o.mode);
  return o;
}

// The flood's connections, run by a few client threads.
class Flood {
 public:
  Flood(std::uint16_t port, std::size_t addresses) : port_(port), addresses_(addresses) {}
  ~Flood() { clients_.stop(); }

  // Opens `count` connections; each upgrades, then, with `message_bytes`, sends a message of
  // that size but for its last byte, and then reads until the agent ends the connection.
  // Waits until every one has upgraded or failed.
  void open(std::size_t count, std::size_t message_bytes) {
    for (std::size_t i = 0; i < count; ++i) {
      auto ws = std::make_shared<FloodStream>(net::make_strand(clients_.context()));
      const std::string source = "127.0.0." + std::to_string(2 + (i % addresses_));
      {
        std::lock_guard lock(mutex_);
        conns_.push_back(ws);
      }
      ++started_;
      net::co_spawn(ws->get_executor(), run(ws, source, message_bytes), net::detached);
      // At most a few thousand upgrades in flight, as a real flood paced by its own link.
      while (started_ - settled_ > 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (settled_ < started_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::size_t upgraded() const { return upgraded_; }
  std::size_t refused() const { return refused_; }
  std::size_t open_now() const { return upgraded_ - ended_; }

 private:
  net::awaitable<void> run(std::shared_ptr<FloodStream> ws, std::string source, std::size_t message_bytes) {
    auto& socket = ws->next_layer();
    boost::system::error_code ec = co_await connect_from(*ws, source, port_);
    if (ec) {
      ++refused_;
      ++settled_;
      co_return;
    }
    ++upgraded_;
    if (message_bytes > 1) {
      // A frame header that announces the whole message, then all of it but one byte.
      std::string frame;
      frame += '\x81';
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((message_bytes >> shift) & 0xff);
      frame.append(4, '\0');  // the mask key: zero, so the payload goes as it is
      frame.append(message_bytes - 1, 'x');
      ++settled_;
      co_await net::async_write(socket, net::buffer(frame), net::redirect_error(net::use_awaitable, ec));
      frame = std::string();
      char sink[4096];
      while (!ec) co_await socket.async_read_some(net::buffer(sink), net::redirect_error(net::use_awaitable, ec));
    } else {
      ++settled_;
      beast::flat_buffer buffer;
      while (!ec) co_await ws->async_read(buffer, net::redirect_error(net::use_awaitable, ec));
    }
    ++ended_;
  }

  ClientThreads clients_;
  std::uint16_t port_;
  std::size_t addresses_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<FloodStream>> conns_;
  std::atomic<std::size_t> started_{0}, settled_{0}, upgraded_{0}, refused_{0}, ended_{0};
};

void run_flood(const Options& o, const std::string& kind) {
  AgentTarget agent(o.agent, o.agent_log, default_workers());
  PairedPhone phone(agent);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ProcStats before = read_proc_stats(agent.pid());
  Flood flood(agent.port(), o.addresses);
  phone.start();
  const bool half = kind == "half-sent";
  const std::size_t count = half ? o.peers : o.connections;
  progress(kind + ": opening " + std::to_string(count) + " connections");
  const auto start = Clock::now();
  flood.open(count, half ? o.message_bytes : 0);
  // Let the half-sent messages arrive and the agent settle with what it kept.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const ProcStats during = read_proc_stats(agent.pid());
  const std::size_t fds = open_descriptors(agent.pid());
  const std::string phone_report = phone.stop_and_report();
  std::printf("%s flood: %zu connections (%zu upgraded, %zu refused, %zu still open) in %.1f s\n", kind.c_str(), count,
              flood.upgraded(), flood.refused(), flood.open_now(), seconds);
  std::printf("  agent RSS: %.1f MB before, %.1f MB after, peak %.1f MB; %zu descriptors open\n",
              static_cast<double>(before.rss_kb) / 1024, static_cast<double>(during.rss_kb) / 1024,
              static_cast<double>(during.hwm_kb) / 1024, fds);
  std::printf("  %s\n", phone_report.c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  using namespace quorvane::bench;
  try {
    const Options o = parse_options(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 65536) {
      limit.rlim_cur = limit.rlim_max = std::max<rlim_t>(limit.rlim_max, 65536);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) progress("could not raise the descriptor limit");
    }
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::minutes(10));
      std::fprintf(stderr, "bench_flood: no result after 10 minutes; giving up\n");
      std::_Exit(3);
    }).detach();
    const auto runs = [&](const char* mode) {
      return o.mode == mode || o.mode == "all" ||
             (o.mode == "both" && (std::string(mode) == "idle" || std::string(mode) == "half-sent"));
    };
    if (runs("idle")) run_flood(o, "idle");
    if (runs("half-sent")) run_flood(o, "half-sent");
    if (runs("prompts"))
      for (std::size_t addresses : o.attacker_addresses) run_prompt_flood(o, addresses);
    if (runs("pongs")) run_control_flood(o, true);
    if (runs("pings")) run_control_flood(o, false);
    if (runs("connections")) run_connection_churn(o);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_flood: %s\n", e.what());
    return 1;
  }
}

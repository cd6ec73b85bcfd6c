// The floods that aim at real phones' chances and at a paired session's memory (see
// flood.cpp for what each measures): pairing requests that take every prompt, control frames
// while a command runs, and connections that push unpaired phones out.

#include "flood.hpp"

#include "child_process.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>

namespace quorvane::bench {

StepPhone::StepPhone(const std::string& source) : source_(source), ws_(io_) {}

namespace {

// Runs one asynchronous step of `phone`'s io_context for at most `timeout`; throws when it
// failed or did not finish (the connection is then closed).
template <typename Start>
void run_step(net::io_context& io, tcp::socket& socket, std::chrono::milliseconds timeout, const char* what,
              Start start) {
  bool done = false;
  boost::system::error_code result;
  io.restart();
  start([&](boost::system::error_code ec) {
    done = true;
    result = ec;
  });
  io.run_for(timeout);
  if (!done) {
    boost::system::error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
    throw std::runtime_error(std::string(what) + ": no answer in time");
  }
  if (result) throw std::runtime_error(std::string(what) + ": " + result.message());
}

}  // namespace

void StepPhone::open(std::uint16_t port, std::chrono::milliseconds pause) {
  auto& socket = ws_.next_layer();
  socket.open(tcp::v4());
  socket.bind({net::ip::make_address(source_), 0});
  run_step(io_, socket, std::chrono::seconds(10), "connect", [&](auto done) {
    socket.async_connect({net::ip::make_address("127.0.0.1"), port}, done);
  });
  std::this_thread::sleep_for(pause);
  run_step(io_, socket, std::chrono::seconds(10), "upgrade",
           [&](auto done) { ws_.async_handshake("127.0.0.1", "/", done); });
  std::this_thread::sleep_for(pause);
}

void StepPhone::send(const std::string& id, const std::string& message, const nlohmann::json& payload) {
  ws_.text(true);
  ws_.write(net::buffer(command_text(id, message, payload)));
}

nlohmann::json StepPhone::read_until(const std::function<bool(const nlohmann::json&)>& accept,
                                     std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    beast::flat_buffer buffer;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    run_step(io_, ws_.next_layer(), std::max(left, std::chrono::milliseconds(1)), "read",
             [&](auto done) { ws_.async_read(buffer, [done](boost::system::error_code ec, std::size_t) { done(ec); }); });
    auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    if (accept(frame)) return frame;
  }
}

namespace {

bool is_message(const nlohmann::json& frame, const char* message) {
  return frame.is_object() && frame.value("message", "") == message;
}

double mb(std::uint64_t kb) { return static_cast<double>(kb) / 1024; }

// ---- prompts --------------------------------------------------------------------------

// The PC user in front of the window: denies every pairing prompt as it appears, one at a
// time with `pace` between two answers (the order they appeared in), and notes when the
// prompt of each device appeared. Takes every line the agent writes (nothing else reads them
// meanwhile).
class DenyingUser {
 public:
  DenyingUser(ChildProcess& agent, std::chrono::milliseconds pace)
      : agent_(agent), pace_(pace), thread_([this] { run(); }) {}
  ~DenyingUser() {
    stop_ = true;
    thread_.join();
  }

  // When the prompt of that device appeared, waiting up to `timeout` for it.
  std::optional<Clock::time_point> wait_prompt(const std::string& device_id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return prompts_.contains(device_id); });
    if (auto it = prompts_.find(device_id); it != prompts_.end()) return it->second;
    return std::nullopt;
  }
  std::size_t denials() const { return denials_; }

 private:
  void run() {
    int next_id = 1000000;
    std::deque<nlohmann::json> to_answer;
    auto next_answer = Clock::now();
    while (!stop_) {
      if (!to_answer.empty() && Clock::now() >= next_answer) {
        agent_.write_line(nlohmann::json{{"id", next_id++},
                                         {"cmd", "resolve_pairing"},
                                         {"args", {{"requestId", to_answer.front()}, {"approved", false}}}}
                              .dump());
        to_answer.pop_front();
        ++denials_;
        next_answer = Clock::now() + pace_;
      }
      auto wait = std::chrono::milliseconds(100);
      if (!to_answer.empty())
        wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(next_answer - Clock::now()),
                          std::chrono::milliseconds(0), wait);
      auto line = agent_.take_line([](const std::string&) { return true; }, wait);
      if (!line) continue;
      const auto j = nlohmann::json::parse(*line, nullptr, false);
      if (!j.is_object() || j.value("event", "") != "pairing-request") continue;
      const auto& request = j["payload"];
      {
        std::lock_guard lock(mutex_);
        prompts_.emplace(request.value("deviceId", ""), Clock::now());
      }
      changed_.notify_all();
      to_answer.push_back(request["requestId"]);
    }
  }

  ChildProcess& agent_;
  std::chrono::milliseconds pace_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> denials_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Clock::time_point> prompts_;
  std::thread thread_;
};

// One attacking connection: asks for pairing, and again as soon as it is answered.
class Requester {
 public:
  Requester(std::uint16_t port, const std::string& source, const std::string& device_id)
      : thread_([this, port, source, device_id] { run(port, source, device_id); }) {}
  ~Requester() {
    stop_ = true;
    thread_.join();
  }
  std::size_t requests() const { return requests_; }

 private:
  void run(std::uint16_t port, const std::string& source, const std::string& device_id) {
    try {
      StepPhone phone(source);
      phone.open(port);
      while (!stop_) {
        phone.send("hs", "handshake", {{"deviceId", device_id}, {"deviceName", "Flood"}});
        ++requests_;
        // Answered at once when refused, otherwise when the user denies the prompt.
        phone.read_until([](const nlohmann::json& f) { return is_message(f, "pairing_denied"); },
                         std::chrono::seconds(5));
      }
    } catch (const std::exception& e) {
      if (!stop_) progress("an attacking connection ended: " + std::string(e.what()));
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

}  // namespace

void run_prompt_flood(const Options& o, std::size_t attacker_addresses) {
  // One address may hold this many prompts: the attackers keep that many requests each.
  constexpr std::size_t kPerAddress = 4;
  AgentTarget agent(o.agent, o.agent_log, default_workers());
  DenyingUser user(agent.process(), o.deny_pace);
  std::vector<std::unique_ptr<Requester>> attackers;
  for (std::size_t a = 0; a < attacker_addresses; ++a)
    for (std::size_t c = 0; c < kPerAddress; ++c)
      attackers.push_back(std::make_unique<Requester>(agent.port(), "127.0.0." + std::to_string(2 + a),
                                                      "flood-" + std::to_string(a) + "-" + std::to_string(c)));
  progress("prompts: " + std::to_string(attacker_addresses) + " attacking addresses");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the attackers take their prompts

  const auto start = Clock::now();
  const std::size_t denials_before = user.denials();
  std::size_t prompted = 0, in_time = 0;
  std::vector<double> waits_ms;
  std::string failures;
  for (std::size_t n = 0; n < o.prompt_tries; ++n) {
    const std::string device = "real-" + std::to_string(n);
    try {
      StepPhone phone("127.0.0.200");
      phone.open(agent.port());
      const auto asked = Clock::now();
      phone.send("hs", "handshake", {{"deviceId", device}, {"deviceName", "Real"}});
      if (auto shown = user.wait_prompt(device, std::chrono::seconds(3))) {
        ++prompted;
        const double ms = std::chrono::duration<double, std::milli>(*shown - asked).count();
        waits_ms.push_back(ms);
        if (ms <= 2000) ++in_time;
      }
      // Refused at once, or denied by the user: either way the phone hears it.
      phone.read_until([](const nlohmann::json& f) { return is_message(f, "pairing_denied"); },
                       std::chrono::seconds(5));
    } catch (const std::exception& e) {
      failures += "; try " + std::to_string(n) + ": " + e.what();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t denials = user.denials() - denials_before;
  std::size_t requests = 0;
  for (const auto& a : attackers) requests += a->requests();
  attackers.clear();
  std::sort(waits_ms.begin(), waits_ms.end());
  std::printf("prompts flood: %zu attacking addresses x %zu connections, the user denying every prompt (one each "
              "%lld ms)\n",
              attacker_addresses, kPerAddress, static_cast<long long>(o.deny_pace.count()));
  std::printf("  phone from another address: prompted in %zu of %zu tries, %zu within 2 s of its handshake; "
              "time to prompt p50 %.1f ms, max %.1f ms%s\n",
              prompted, o.prompt_tries, in_time, percentile(waits_ms, 0.5), waits_ms.empty() ? 0.0 : waits_ms.back(),
              failures.c_str());
  std::printf("  the user denied %zu prompts in %.1f s; the attackers asked %zu times in all\n", denials, seconds,
              requests);
  std::fflush(stdout);
}

// ---- pongs, pings ---------------------------------------------------------------------

void run_control_flood(const Options& o, bool pongs) {
  const char* kind = pongs ? "pongs" : "pings";
  AgentTarget agent(o.agent, o.agent_log, default_workers(), 0, {}, {{"QUORVANE_TEST_SLOW_SYSTEM", "1"}});
  StepPhone phone("127.0.0.1");
  phone.open(agent.port());
  phone.send("hs", "handshake", {{"deviceId", "bench-phone"}, {"deviceName", "Bench"}});
  agent.approve("bench-phone");
  phone.read_until([](const nlohmann::json& f) { return is_message(f, "pairing_approved"); }, std::chrono::seconds(20));
  // The slow test system holds list_apps until the release file appears: the session waits
  // for the command meanwhile.
  phone.send("held", "list_apps", nlohmann::json::object());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ProcStats before = read_proc_stats(agent.pid());

  // From here on, frames of our own making on the raw socket: 1,024 empty masked control
  // frames a write. Whatever the agent sends back is read and dropped.
  const int fd = phone.socket().native_handle();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // the asynchronous steps left it non-blocking
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    char sink[65536];
    while (reading && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
  });
  std::string frames;
  for (int i = 0; i < 1024; ++i) frames.append({pongs ? '\x8a' : '\x89', '\x80', '\0', '\0', '\0', '\0'});
  progress(std::string(kind) + ": " + std::to_string(o.control_seconds.count()) + " s of control frames");
  std::uint64_t sent = 0;
  const auto end = Clock::now() + o.control_seconds;
  while (Clock::now() < end) {
    const ssize_t n = ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::uint64_t>(n);
  }
  const ProcStats after = read_proc_stats(agent.pid());
  std::ofstream(agent.data_folder() / "release-list-apps") << "";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const ProcStats released = read_proc_stats(agent.pid());
  reading = false;
  ::shutdown(fd, SHUT_RDWR);
  reader.join();
  std::printf("%s flood: %.1f million frames in %lld s while the phone's list_apps was held\n", kind,
              static_cast<double>(sent) / 6 / 1e6, static_cast<long long>(o.control_seconds.count()));
  std::printf("  agent RSS: %.1f MB before, %.1f MB after (%+.1f MB), peak %.1f MB; %.1f MB once list_apps was "
              "answered\n",
              mb(before.rss_kb), mb(after.rss_kb), mb(after.rss_kb) - mb(before.rss_kb), mb(after.hwm_kb),
              mb(released.rss_kb));
  std::fflush(stdout);
}

// ---- connections ----------------------------------------------------------------------

namespace {

// New connections at a steady rate from many addresses: each upgrades and then only reads
// until the agent closes it.
class ConnectionChurn {
 public:
  ConnectionChurn(std::uint16_t port, std::size_t addresses, std::size_t rate) : port_(port), addresses_(addresses) {
    opener_ = std::thread([this, rate] {
      const auto interval = std::chrono::nanoseconds(1'000'000'000 / rate);
      auto next = Clock::now();
      for (std::size_t i = 0; !stop_; ++i) {
        // Far behind (the client can't keep up): no burst to catch up.
        if (Clock::now() - next > std::chrono::milliseconds(100)) next = Clock::now();
        std::this_thread::sleep_until(next);
        next += interval;
        if (opened_ - settled_ > 4000) continue;  // the agent is not taking them: don't pile up
        ++opened_;
        auto ws = std::make_shared<FloodStream>(net::make_strand(clients_.context()));
        net::co_spawn(ws->get_executor(), run(ws, "127.0.0." + std::to_string(2 + i % addresses_)), net::detached);
      }
    });
  }
  ~ConnectionChurn() {
    stop();
    clients_.stop();
  }
  void stop() {
    stop_ = true;
    if (opener_.joinable()) opener_.join();
  }
  std::size_t opened() const { return opened_; }
  std::size_t upgraded() const { return upgraded_; }

 private:
  net::awaitable<void> run(std::shared_ptr<FloodStream> ws, std::string source) {
    boost::system::error_code ec = co_await connect_from(*ws, source, port_);
    ++settled_;
    if (ec) co_return;
    ++upgraded_;
    beast::flat_buffer buffer;
    while (!ec && !stop_) co_await ws->async_read(buffer, net::redirect_error(net::use_awaitable, ec));
  }

  ClientThreads clients_;
  std::uint16_t port_;
  std::size_t addresses_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0}, settled_{0}, upgraded_{0};
  std::thread opener_;  // last: started once the rest stands, stopped first
};

// Takes the agent's connection-count events as they come, so that the lines the tries wait
// for are not searched for among hundreds of thousands of them.
class CountEventDrain {
 public:
  explicit CountEventDrain(ChildProcess& agent)
      : thread_([this, &agent] {
          while (!stop_)
            agent.take_line([](const std::string& l) { return l.find("\"agent-connections\"") != std::string::npos; },
                            std::chrono::milliseconds(100));
        }) {}
  ~CountEventDrain() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A phone that pairs by prompt, with `pause` between its steps; the text of the failure, or
// empty when it paired.
std::string pair_new_phone(AgentTarget& agent, const std::string& device, std::chrono::milliseconds pause) {
  try {
    StepPhone phone("127.0.0.200");
    phone.open(agent.port(), pause);
    phone.send("hs", "handshake", {{"deviceId", device}, {"deviceName", "New"}});
    phone.read_until([](const nlohmann::json& f) { return f.value("id", "") == "hs"; }, std::chrono::seconds(10));
    agent.approve(device);
    phone.read_until([](const nlohmann::json& f) { return is_message(f, "pairing_approved"); },
                     std::chrono::seconds(10));
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string reconnect_trusted(AgentTarget& agent, const std::string& key, std::chrono::milliseconds pause) {
  try {
    StepPhone phone("127.0.0.201");
    phone.open(agent.port(), pause);
    phone.send("hs", "handshake", {{"deviceId", "trusted-phone"}, {"deviceName", "Trusted"}, {"trustKey", key}});
    const auto ack =
        phone.read_until([](const nlohmann::json& f) { return f.value("id", "") == "hs"; }, std::chrono::seconds(10));
    const std::string status = ack["payload"].value("status", "");
    return status == "trusted" ? std::string() : "answered " + status;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

void run_connection_churn(const Options& o) {
  AgentTarget agent(o.agent, o.agent_log, default_workers());
  std::string key;
  {
    StepPhone phone("127.0.0.201");
    phone.open(agent.port());
    phone.send("hs", "handshake", {{"deviceId", "trusted-phone"}, {"deviceName", "Trusted"}});
    agent.approve("trusted-phone");
    key = phone.read_until([](const nlohmann::json& f) { return is_message(f, "pairing_approved"); },
                           std::chrono::seconds(20))["payload"]
              .value("trustKey", "");
  }
  PairedPhone paired(agent);
  const ProcStats before = read_proc_stats(agent.pid());
  CountEventDrain drain(agent.process());
  progress("connections: " + std::to_string(o.churn_rate) + " a second from " + std::to_string(o.churn_addresses) +
           " addresses");
  ConnectionChurn churn(agent.port(), o.churn_addresses, o.churn_rate);
  paired.start();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the flood at its full rate

  const auto start = Clock::now();
  const std::size_t opened_before = churn.opened();
  std::size_t new_ok = 0, trusted_ok = 0;
  std::string failures;
  for (std::size_t n = 0; n < o.phone_tries; ++n) {
    const std::string failed = pair_new_phone(agent, "new-" + std::to_string(n), std::chrono::milliseconds(200));
    if (failed.empty()) ++new_ok;
    else failures += "; new phone, try " + std::to_string(n) + ": " + failed;
  }
  for (std::size_t n = 0; n < o.phone_tries; ++n) {
    const std::string failed = reconnect_trusted(agent, key, std::chrono::milliseconds(100));
    if (failed.empty()) ++trusted_ok;
    else failures += "; trusted phone, try " + std::to_string(n) + ": " + failed;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t opened = churn.opened() - opened_before;
  const ProcStats during = read_proc_stats(agent.pid());
  const std::string phone_report = paired.stop_and_report();
  churn.stop();
  std::printf("connections flood: %.0f new connections a second from %zu addresses (%zu opened, %zu upgraded in all)\n",
              static_cast<double>(opened) / seconds, o.churn_addresses, churn.opened(), churn.upgraded());
  std::printf("  new phone pairing by prompt, 200 ms between steps: %zu of %zu; trusted phone reconnecting, "
              "100 ms between steps: %zu of %zu%s\n",
              new_ok, o.phone_tries, trusted_ok, o.phone_tries, failures.c_str());
  std::printf("  agent RSS: %.1f MB before, %.1f MB after, peak %.1f MB\n", mb(before.rss_kb), mb(during.rss_kb),
              mb(during.hwm_kb));
  std::printf("  %s\n", phone_report.c_str());
  std::fflush(stdout);
}

}  // namespace quorvane::bench

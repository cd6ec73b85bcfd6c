#include "load_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace quorvane::bench {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

struct Connection {
  explicit Connection(net::io_context& context) : io(&context), ws(context) {}

  net::io_context* io;
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
  std::size_t index = 0;
  bool paired = false;
  std::string device_id;
  std::string trust_key;
  std::vector<std::uint64_t> samples_ns;
  std::uint64_t errors = 0;
  std::uint64_t other_frames = 0;

  std::string read_text() {
    ws.read(buffer);
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    return text;
  }
};

std::string command_frame(const std::string& id, const std::string& message, const nlohmann::json& payload) {
  return nlohmann::json{{"id", id}, {"message", message}, {"payload", payload}, {"protocolVersion", 1},
                        {"type", "command"}}
      .dump();
}

// Which of the shape's payloads (and expected totals) a session's seq-th command takes.
std::size_t payload_index(std::size_t session, std::uint64_t seq, std::size_t payloads) {
  return static_cast<std::size_t>((seq + session) % payloads);
}

// The frame a load command sends: built by hand, so that building it costs the client little.
std::string load_frame(std::size_t session, std::uint64_t seq, const CommandShape& shape, const std::string& pad) {
  std::string members = shape.payloads[payload_index(session, seq, shape.payloads.size())];
  if (!pad.empty()) members += (members.empty() ? "" : ",") + pad;
  std::string frame = "{\"id\":\"";
  frame += std::to_string(session);
  frame += '-';
  frame += std::to_string(seq);
  frame += "\",\"message\":\"" + shape.message + "\",\"payload\":{" + members +
           "},\"protocolVersion\":1,\"type\":\"command\"}";
  return frame;
}

struct Window {
  Clock::time_point from;
  Clock::time_point until;
  std::uint64_t count = 0;  // when set, the number of commands instead of a time window
};

// What one session sends and what its list_apps replies must say.
struct Drive {
  CommandShape shape;
  std::string pad;
  std::vector<std::uint64_t> totals;  // one per payload of the shape; empty: not checked
};

// Whether a list_apps reply carries the expected total and a full page of items (read
// from the text without a JSON document, to keep the client's cost per reply small).
bool page_is_right(std::string_view text, std::uint64_t total) {
  const auto at = text.find("\"total\":");
  if (at == std::string_view::npos) return false;
  const std::uint64_t said = std::strtoull(text.data() + at + 8, nullptr, 10);
  std::uint64_t items = 0;
  for (auto pos = text.find("{\"appId\":"); pos != std::string_view::npos; pos = text.find("{\"appId\":", pos + 1))
    ++items;
  return said == total && items == std::min<std::uint64_t>(total, 20);
}

// One session's closed loop: a command, then frames until the one that answers it.
net::awaitable<void> drive(Connection& c, const Drive& what, const Window& window) {
  for (std::uint64_t seq = 0;; ++seq) {
    const std::string frame = load_frame(c.index, seq, what.shape, what.pad);
    const std::optional<std::uint64_t> total =
        what.totals.empty()
            ? std::nullopt
            : std::optional<std::uint64_t>(what.totals[payload_index(c.index, seq, what.totals.size())]);
    const std::string needle = "\"id\":\"" + std::to_string(c.index) + "-" + std::to_string(seq) + "\"";
    const auto sent = Clock::now();
    if (window.count ? seq >= window.count : sent >= window.until) co_return;
    auto [write_ec, written] = co_await c.ws.async_write(net::buffer(frame), use_tuple);
    if (write_ec) {
      ++c.errors;
      co_return;
    }
    for (;;) {
      auto [read_ec, n] = co_await c.ws.async_read(c.buffer, use_tuple);
      if (read_ec) {
        ++c.errors;
        co_return;
      }
      const auto data = c.buffer.cdata();
      const std::string_view text(static_cast<const char*>(data.data()), data.size());
      const bool answers = text.find(needle) != std::string_view::npos;
      if (answers && (text.find("\"type\":\"error\"") != std::string_view::npos ||
                      (total && !page_is_right(text, *total))))
        ++c.errors;
      c.buffer.consume(c.buffer.size());
      if (answers) break;
      ++c.other_frames;
    }
    const auto received = Clock::now();
    if (window.count || (sent >= window.from && received <= window.until))
      c.samples_ns.push_back(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(received - sent).count()));
  }
}

double percentile_us(const std::vector<std::uint64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return static_cast<double>(sorted[std::min(rank, sorted.size() - 1)]) / 1000.0;
}

// Reads and drops whatever arrives; Beast answers the server's pings meanwhile.
net::awaitable<void> read_forever(Connection& c) {
  for (;;) {
    auto [ec, n] = co_await c.ws.async_read(c.buffer, use_tuple);
    if (ec) co_return;
    c.buffer.consume(c.buffer.size());
  }
}

// Connects to 127.0.0.1:port and upgrades to WebSocket.
void connect(Connection& c, std::uint16_t port) {
  c.ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  c.ws.next_layer().set_option(tcp::no_delay(true));
  c.ws.handshake("127.0.0.1:" + std::to_string(port), "/");
}

// Gone without a Close: the agent ends the session at the end of the stream.
void hang_up(Connection& c) {
  boost::system::error_code ignored;
  c.ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
  c.ws.next_layer().close(ignored);
}

// A trusted phone's handshake on `c`: microseconds from sending it to holding the ack
// (trusted) and both snapshots, in that order (other frames may come between).
double trusted_handshake_on(Connection& c, const std::string& request_id, const std::string& device_id,
                            const std::string& trust_key) {
  c.ws.text(true);
  const std::string frame = command_frame(request_id, "handshake",
                                          {{"deviceId", device_id}, {"deviceName", "Bench phone"}, {"trustKey", trust_key}});
  const auto sent = Clock::now();
  c.ws.write(net::buffer(frame));
  const std::vector<std::string> expected{"handshake", "open_windows", "now_playing"};
  std::size_t seen = 0;
  for (int frames = 0; seen < expected.size(); ++frames) {
    if (frames > 16) throw std::runtime_error("trusted handshake of " + device_id + " did not finish");
    const auto text = nlohmann::json::parse(c.read_text(), nullptr, false);
    if (!text.is_object() || text.value("message", "") != expected[seen]) continue;
    if (seen == 0 && text["payload"].value("status", "") != "trusted")
      throw std::runtime_error("trusted handshake answered " + text.dump());
    ++seen;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
}

}  // namespace

std::optional<CommandShape> command_shape(const std::string& name) {
  const auto searching = [](const std::vector<std::string>& queries) {
    CommandShape shape{"list_apps", {}, queries};
    for (const auto& query : queries) shape.payloads.push_back("\"query\":" + nlohmann::json(query).dump());
    return shape;
  };
  if (name == "bench") return CommandShape{"bench", {""}, {}};
  if (name == "list_apps") return CommandShape{"list_apps", {""}, {}};
  if (name == "list_apps_query") return searching({kCatalogQuery});
  if (name == "list_apps_word") return searching(changing_words());
  if (name == "list_apps_typed") return searching(typed_prefixes());
  return std::nullopt;
}

struct SessionPool::Impl {
  std::uint16_t port = 0;
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<std::unique_ptr<Connection>> connections;
  bool reading_forever = false;  // idle() or read_in_background() has started its reads
  std::vector<std::thread> background;  // read_in_background()'s threads
};

SessionPool::SessionPool(std::uint16_t port, std::size_t threads) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  for (std::size_t t = 0; t < std::max<std::size_t>(1, threads); ++t)
    impl_->contexts.push_back(std::make_unique<net::io_context>(1));
}

void SessionPool::add(std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = impl_->connections.size();
    auto c = std::make_unique<Connection>(*impl_->contexts[i % impl_->contexts.size()]);
    c->index = i;
    connect(*c, impl_->port);
    impl_->connections.push_back(std::move(c));
  }
}

std::size_t SessionPool::size() const { return impl_->connections.size(); }

SessionPool::~SessionPool() {
  // The background readers first: they use the sockets.
  for (auto& io : impl_->contexts) io->stop();
  for (auto& t : impl_->background) t.join();
  for (auto& c : impl_->connections) hang_up(*c);
}

std::vector<double> SessionPool::pair_new(Target& target) {
  std::vector<double> latencies;
  for (auto& c : impl_->connections) {
    if (c->paired) continue;
    const std::string device_id = "bench-phone-" + std::to_string(c->index);
    c->ws.text(true);
    c->ws.write(net::buffer(command_frame("hs-" + std::to_string(c->index), "handshake",
                                          {{"deviceId", device_id}, {"deviceName", "Bench phone"}})));
    const std::string ack_text = c->read_text();
    const auto ack = nlohmann::json::parse(ack_text, nullptr, false);
    if (!ack.is_object() || ack["payload"].value("status", "") != "awaitingApproval")
      throw std::runtime_error("unexpected handshake answer: " + ack_text);
    // pairing_approved, then both snapshots, in that order (other events may come between),
    // read as soon as the Allow is handed over; the console host's own answer line waits.
    target.approve(device_id, [&] {
      const auto allowed = Clock::now();
      const std::vector<std::string> expected{"pairing_approved", "open_windows", "now_playing"};
      std::size_t seen = 0;
      for (int frames = 0; seen < expected.size(); ++frames) {
        if (frames > 16) throw std::runtime_error("pairing of " + device_id + " did not finish");
        const std::string text = c->read_text();
        const auto frame = nlohmann::json::parse(text, nullptr, false);
        if (!frame.is_object() || frame.value("message", "") != expected[seen]) continue;
        if (seen == 0) c->trust_key = frame["payload"].value("trustKey", "");
        ++seen;
      }
      latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - allowed).count());
    });
    c->device_id = device_id;
    c->paired = true;
  }
  return latencies;
}

std::vector<double> SessionPool::trusted_handshakes(std::size_t samples) {
  std::vector<double> latencies;
  for (std::size_t k = 0; k < samples; ++k) {
    const Connection& phone = *impl_->connections.at(k % impl_->connections.size());
    if (!phone.paired || phone.trust_key.empty()) throw std::runtime_error("no trusted phone to reconnect");
    Connection c(*impl_->contexts.front());
    connect(c, impl_->port);
    latencies.push_back(trusted_handshake_on(c, "hs-t-" + std::to_string(k), phone.device_id, phone.trust_key));
    hang_up(c);
  }
  return latencies;
}

void SessionPool::add_trusted(std::size_t first, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    add(1);
    Connection& c = *impl_->connections.back();
    c.device_id = trusted_device_id(first + k);
    c.trust_key = trusted_device_key(first + k);
    trusted_handshake_on(c, "hs-" + std::to_string(c.index), c.device_id, c.trust_key);
    c.paired = true;
  }
}

double SessionPool::trusted_handshake(std::size_t phone, bool supersede) {
  const std::string device_id = trusted_device_id(phone);
  const std::string key = trusted_device_key(phone);
  Connection older(*impl_->contexts.front());
  if (supersede) {
    connect(older, impl_->port);
    trusted_handshake_on(older, "hs-old", device_id, key);
  }
  Connection c(*impl_->contexts.front());
  connect(c, impl_->port);
  const double latency = trusted_handshake_on(c, "hs-new", device_id, key);
  hang_up(c);
  if (supersede) hang_up(older);
  return latency;
}

LoadResult SessionPool::run(const LoadPlan& plan, pid_t server_pid) {
  std::vector<std::size_t> all(impl_->connections.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return run_groups({{plan, all}}, server_pid).front();
}

std::vector<LoadResult> SessionPool::run_groups(
    const std::vector<std::pair<LoadPlan, std::vector<std::size_t>>>& groups, pid_t server_pid) {
  if (groups.empty()) throw std::runtime_error("no load to run");
  const LoadPlan& first = groups.front().first;
  Window window;
  window.count = first.count;
  window.from = Clock::now() + (first.count ? std::chrono::milliseconds(0) : first.warmup);
  window.until = window.from + first.duration;
  std::vector<Drive> drives;
  for (const auto& [plan, sessions] : groups) {
    const std::optional<CommandShape> shape = command_shape(plan.command);
    if (!shape) throw std::runtime_error("unknown command " + plan.command);
    if (!plan.expected_totals.empty() && plan.expected_totals.size() != shape->payloads.size())
      throw std::runtime_error("expected totals do not match the payloads of " + plan.command);
    drives.push_back({*shape, plan.pad ? "\"pad\":\"" + std::string(plan.pad, 'x') + "\"" : "",
                      plan.expected_totals});
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i : groups[g].second) {
      Connection& c = *impl_->connections.at(i);
      c.samples_ns.clear();
      c.samples_ns.reserve(1 << 16);
      c.errors = 0;
      c.other_frames = 0;
      c.ws.text(true);
      net::co_spawn(*c.io, drive(c, drives[g], window), [conn = &c](std::exception_ptr e) {
        if (e) ++conn->errors;
      });
    }
  }
  std::vector<std::thread> threads;
  for (auto& io : impl_->contexts) {
    threads.emplace_back([&io] {
      io->restart();
      io->run();
    });
  }
  const auto started = Clock::now();
  std::this_thread::sleep_until(window.from);
  const ProcStats server_before = read_proc_stats(server_pid);
  const ProcStats client_before = read_proc_stats(getpid());
  ProcStats server_after;
  if (window.count) {
    for (auto& t : threads) t.join();
    server_after = read_proc_stats(server_pid);
  } else {
    std::this_thread::sleep_until(window.until);
    server_after = read_proc_stats(server_pid);
  }
  const ProcStats client_after = read_proc_stats(getpid());
  for (auto& t : threads)
    if (t.joinable()) t.join();

  std::vector<LoadResult> results;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    LoadResult result;
    result.server_after = server_after;
    result.seconds = window.count ? std::chrono::duration<double>(Clock::now() - started).count()
                                  : std::chrono::duration<double>(first.duration).count();
    result.server_cores = (server_after.cpu_seconds - server_before.cpu_seconds) / result.seconds;
    result.client_cores = (client_after.cpu_seconds - client_before.cpu_seconds) / result.seconds;
    result.request_bytes = load_frame(0, 0, drives[g].shape, drives[g].pad).size();
    std::vector<std::uint64_t> all;
    for (std::size_t i : groups[g].second) {
      const Connection& c = *impl_->connections[i];
      all.insert(all.end(), c.samples_ns.begin(), c.samples_ns.end());
      result.errors += c.errors;
      result.other_frames += c.other_frames;
    }
    std::sort(all.begin(), all.end());
    result.commands = all.size();
    result.p50_us = percentile_us(all, 0.50);
    result.p99_us = percentile_us(all, 0.99);
    result.p999_us = percentile_us(all, 0.999);
    result.max_us = all.empty() ? 0 : static_cast<double>(all.back()) / 1000.0;
    results.push_back(result);
  }
  return results;
}

std::string SessionPool::command(std::size_t session, const std::string& command) {
  const std::optional<CommandShape> shape = command_shape(command);
  if (!shape) throw std::runtime_error("unknown command " + command);
  return command_with(session, shape->message,
                      shape->payloads[payload_index(session, 0, shape->payloads.size())]);
}

std::string SessionPool::command_with(std::size_t session, const std::string& message,
                                      const std::string& payload_members) {
  Connection& c = *impl_->connections.at(session);
  c.ws.text(true);
  c.ws.write(net::buffer(load_frame(c.index, 0, CommandShape{message, {payload_members}, {}}, "")));
  const std::string needle = "\"id\":\"" + std::to_string(c.index) + "-0\"";
  for (int frames = 0; frames < 64; ++frames) {
    std::string text = c.read_text();
    if (text.find(needle) != std::string::npos) return text;
  }
  throw std::runtime_error("no reply to " + message);
}

std::string SessionPool::trusted_command(std::size_t phone, const std::string& command) {
  add(1);
  Connection& c = *impl_->connections.back();
  c.device_id = trusted_device_id(phone);
  c.trust_key = trusted_device_key(phone);
  c.ws.text(true);
  c.ws.write(net::buffer(command_frame("hs-" + std::to_string(c.index), "handshake",
                                       {{"deviceId", c.device_id}, {"deviceName", "Bench phone"},
                                        {"trustKey", c.trust_key}})));
  c.paired = true;
  return this->command(c.index, command);
}

void SessionPool::read_in_background() {
  if (impl_->reading_forever) throw std::runtime_error("the sessions are read already");
  for (auto& c : impl_->connections) net::co_spawn(*c->io, read_forever(*c), net::detached);
  impl_->reading_forever = true;
  for (auto& io : impl_->contexts) {
    impl_->background.emplace_back([&io] {
      io->restart();
      io->run();  // until the pool stops it: the reads never end by themselves
    });
  }
}

void SessionPool::idle(std::chrono::milliseconds duration) {
  if (!impl_->reading_forever) {
    for (auto& c : impl_->connections) net::co_spawn(*c->io, read_forever(*c), net::detached);
    impl_->reading_forever = true;
  }
  std::vector<std::thread> threads;
  for (auto& io : impl_->contexts) {
    threads.emplace_back([&io, duration] {
      io->restart();
      io->run_for(duration);
    });
  }
  for (auto& t : threads) t.join();
}

}  // namespace quorvane::bench

#pragma once
// The inside of one responder: a UDP socket on port 5353, shared with the system's own
// responder, joined to 224.0.0.251 on every multicast interface, served by one thread
// that runs the engine's own io_context. Included only by the responder's sources.

#include "base/result.hpp"
#include "core/discovery/mdns/interfaces.hpp"
#include "core/discovery/mdns/service_record.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quorvane::mdns {

inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr Ipv4 kMdnsGroup{224, 0, 0, 251};

// ASCII case folding, the rule DNS names compare by.
std::string ascii_folded(std::string_view text);

class Engine {
 public:
  using Clock = std::chrono::steady_clock;

  Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // On the starting thread, before `run`: opens, binds and joins.
  Result<void> open();
  // The responder thread's body; returns once `stop` has taken effect.
  void run();

  // Any thread. Each checks what it can at once and hands the work to the responder
  // thread without waiting for it.
  Result<void> add(ServiceRecord service);
  Result<void> remove(std::string_view fullname);
  Result<void> stop();

 private:
  struct Scheduled {
    Clock::time_point due;
    std::function<void()> action;
  };
  struct Pending {
    boost::asio::ip::udp::endpoint from;
    Message query;
  };

  boost::asio::awaitable<void> receive_loop();
  boost::asio::awaitable<void> timer_loop();
  void schedule(Clock::duration delay, std::function<void()> action);
  void run_due();

  void on_add(ServiceRecord service);
  void on_remove(const std::string& fullname);
  void on_stop();
  void handle_packet(std::span<const std::uint8_t> bytes, const boost::asio::ip::udp::endpoint& from);
  void flush_pending(const boost::asio::ip::udp::endpoint& from);
  void answer_legacy(const Message& query, const boost::asio::ip::udp::endpoint& from, const Link& link);
  void answer_multicast(const Message& query, const Ipv4& source);
  void announce_all(int times);
  void announce(const std::string& fullname);
  void send_multicast(const Message& message, const Link& link);
  void rescan_links();
  void join(const Link& link, bool joining);

  const Link* link_of(const Ipv4& source) const;
  std::vector<Ipv4> addresses_of(const Link& link) const;
  std::vector<Ipv4> all_addresses() const;

  // Responder thread only (and `open` before the thread starts).
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer timer_;
  std::vector<Link> links_;
  std::vector<ServiceRecord> services_;
  std::vector<Scheduled> scheduled_;
  std::vector<Pending> pending_;
  std::map<std::string, Clock::time_point> last_multicast_;  // by link and record
  std::minstd_rand jitter_;
  bool stopping_ = false;

  // Any thread, under the mutex: what `add`, `remove` and `stop` can check at once.
  std::mutex mutex_;
  std::set<std::string> registered_;  // full names, ASCII case folded
  bool closed_ = false;
};

}  // namespace quorvane::mdns

/*
 * Runs the responder on its own io_context. open binds the shared port 5353 socket, joins the
 * group on each link and starts two coroutines, one receiving packets and one firing scheduled_
 * actions; it also starts an interface rescan that repeats itself. Calls from other threads check
 * and update registered_ and closed_ under the mutex, then post the real change to the io thread,
 * which alone touches services_, links_, scheduled_ and the socket. Announcements, link rescans
 * and delayed replies all go through schedule, which keeps timer_ armed for the earliest due
 * entry.
 */
#include "core/discovery/mdns/engine.hpp"

#include "base/log.hpp"
#include "core/discovery/mdns/reply.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace quorvane::mdns {

namespace net = boost::asio;
using udp = net::ip::udp;
using namespace std::chrono_literals;

// Only A to Z are lowered and other bytes pass through, so "Café" and "CAFé" fold alike.
std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

constexpr std::size_t kMaxPacket = 9000;  // RFC 6762 section 17
constexpr auto kRescanInterval = 10s;

// Called when a coroutine ends: a null pointer means it returned normally, otherwise the
// exception's message is logged as a warning.
void log_failure(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    log::warn(log::kDiscovery, "mDNS responder task failed: {}", ex.what());
  }
}

}  // namespace

Engine::Engine()
    : socket_(io_),
      timer_(io_),
      jitter_(static_cast<std::uint_fast32_t>(Clock::now().time_since_epoch().count())) {}

Result<void> Engine::open() {
  boost::system::error_code ec;
  socket_.open(udp::v4(), ec);
  if (ec) return Error{ec.message()};
  // Port 5353 belongs to every responder on the machine (the system's own included).
  socket_.set_option(net::socket_base::reuse_address(true), ec);
  if (ec) return Error{ec.message()};
#if defined(SO_REUSEPORT)
  // Where the platform defines SO_REUSEPORT it is set as well, so the bind can sit beside another
  // responder that set it.
  socket_.set_option(net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
  if (ec) return Error{ec.message()};
#endif
  // Binding to the any address lets multicast from every interface reach this one socket; the
  // reuse options only count if they are set before this bind.
  socket_.bind(udp::endpoint(net::ip::address_v4::any(), kMdnsPort), ec);
  if (ec) return Error{ec.message()};
  socket_.set_option(net::ip::multicast::hops(255), ec);  // RFC 6762 section 11
  socket_.set_option(net::ip::multicast::enable_loopback(true), ec);
  links_ = list_multicast_links();
  for (const Link& link : links_) join(link, true);

  net::co_spawn(io_, receive_loop(), log_failure);
  net::co_spawn(io_, timer_loop(), log_failure);
  // The rescan reschedules itself each time it runs, so this first call starts a 10 second cycle
  // that lasts until stop.
  schedule(kRescanInterval, [this] { rescan_links(); });
  return {};
}

// Returns when io_ runs out of work, which on_stop brings about by closing the socket and
// cancelling the timer, or when a handler throws, which is logged.
void Engine::run() {
  try {
    io_.run();
  } catch (const std::exception& e) {
    log::warn(log::kDiscovery, "mDNS responder stopped: {}", e.what());
  }
}

Result<void> Engine::add(ServiceRecord service) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Error{"the responder has shut down"};
    // Names are folded, so "Printer._ipp._tcp.local" and "printer._ipp._tcp.local" count as one
    // registration, and the duplicate is refused before anything is posted.
    if (!registered_.insert(ascii_folded(service.fullname())).second) {
      return Error{fmt::format("'{}' is already registered", service.fullname())};
    }
  }
  // The caller gets success as soon as the work is queued; services_ changes later, on the io
  // thread.
  net::post(io_, [this, service = std::move(service)]() mutable { on_add(std::move(service)); });
  return {};
}

Result<void> Engine::remove(std::string_view fullname) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Error{"the responder has shut down"};
    // Erasing here frees the name at once, so it can be added again before on_remove has run.
    if (registered_.erase(ascii_folded(fullname)) == 0) {
      return Error{fmt::format("'{}' is not registered", fullname)};
    }
  }
  net::post(io_, [this, name = std::string(fullname)] { on_remove(name); });
  return {};
}

Result<void> Engine::stop() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return Error{"the responder has shut down"};
    // Later add, remove and stop calls fail at once; the io-side stopping_ is set only when
    // on_stop runs.
    closed_ = true;
  }
  net::post(io_, [this] { on_stop(); });
  return {};
}

net::awaitable<void> Engine::receive_loop() {
  std::vector<std::uint8_t> buffer(kMaxPacket);
  udp::endpoint from;
  int failures = 0;
  net::steady_timer pause(io_);
  while (!stopping_) {
    auto [ec, n] = co_await socket_.async_receive_from(net::buffer(buffer), from, net::as_tuple(net::use_awaitable));
    // on_stop closes the socket, which ends the pending receive with an error; checking stopping_
    // first keeps that error from counting as a failure.
    if (stopping_) break;
    if (ec) {
      // Oversized datagrams and ICMP errors from earlier sends show up here; none of
      // them ends the responder, but a socket that keeps failing is not spun on.
      if (++failures >= 8) {
        pause.expires_after(100ms);
        co_await pause.async_wait(net::as_tuple(net::use_awaitable));
      }
      continue;
    }
    failures = 0;
    // The span points into buffer, which the next receive overwrites; handle_packet keeps only the
    // parsed query, not the bytes.
    handle_packet({buffer.data(), n}, from);
  }
}

net::awaitable<void> Engine::timer_loop() {
  while (!stopping_) {
    // With nothing scheduled the timer waits for the far future. schedule cancels it when an
    // earlier entry arrives, and a cancelled or expired wait both lead to run_due and a fresh
    // arming.
    auto next = Clock::time_point::max();
    for (const Scheduled& s : scheduled_) next = std::min(next, s.due);
    timer_.expires_at(next);
    co_await timer_.async_wait(net::as_tuple(net::use_awaitable));
    if (stopping_) break;
    run_due();
  }
}

void Engine::schedule(Clock::duration delay, std::function<void()> action) {
  const auto due = Clock::now() + delay;
  scheduled_.push_back({due, std::move(action)});
  if (due < timer_.expiry()) timer_.cancel();  // the loop re-arms for the earlier time
}

void Engine::run_due() {
  const auto now = Clock::now();
  std::vector<Scheduled> due;
  // The entries that are not yet due stay at the front in their order. Due ones are moved out
  // before any runs, so an action that calls schedule appends to scheduled_ without disturbing
  // this loop.
  auto it = std::stable_partition(scheduled_.begin(), scheduled_.end(), [&](const Scheduled& s) { return s.due > now; });
  std::move(it, scheduled_.end(), std::back_inserter(due));
  scheduled_.erase(it, scheduled_.end());
  for (Scheduled& s : due) {
    if (stopping_) return;
    s.action();
  }
}

void Engine::on_add(ServiceRecord service) {
  // An add that passed its check just before stop can run after on_stop; this drops it instead of
  // announcing after the goodbyes.
  if (stopping_) return;
  const std::string name = service.fullname();
  services_.push_back(std::move(service));
  // RFC 6762 section 8.3: at least two announcements, one second apart, then doubling.
  announce(name);
  // Sends at 0, 1 and 3 seconds, with gaps of 1 s then 2 s. The later sends look the service up by
  // name, so they send nothing if it was removed meanwhile.
  schedule(1s, [this, name] { announce(name); });
  schedule(3s, [this, name] { announce(name); });
}

void Engine::on_remove(const std::string& fullname) {
  auto it = std::find_if(services_.begin(), services_.end(), [&](const ServiceRecord& s) {
    return ascii_folded(s.fullname()) == ascii_folded(fullname);
  });
  if (it == services_.end() || stopping_) return;
  // Goodbyes go out on every link before the service is dropped, so announcements still scheduled
  // for it find nothing.
  const Message bye = goodbye(*it);
  for (const Link& link : links_) send_multicast(bye, link);
  services_.erase(it);
}

// Goodbyes are sent while the socket is still open. Clearing scheduled_ and pending_ drops queued
// announcements and delayed replies, and closing the socket and cancelling the timer wake both
// coroutines so they see stopping_.
void Engine::on_stop() {
  for (const ServiceRecord& s : services_) {
    const Message bye = goodbye(s);
    for (const Link& link : links_) send_multicast(bye, link);
  }
  services_.clear();
  stopping_ = true;
  scheduled_.clear();
  pending_.clear();
  boost::system::error_code ec;
  socket_.close(ec);
  timer_.cancel();
}

void Engine::rescan_links() {
  // Rescheduled first so the cycle continues on every path, the unchanged case included.
  schedule(kRescanInterval, [this] { rescan_links(); });
  std::vector<Link> fresh = list_multicast_links();
  if (fresh == links_) return;
  bool changed = false;
  // Links are matched by index, and a vanished one is left through its old first address before
  // links_ is replaced.
  for (const Link& old : links_) {
    if (std::none_of(fresh.begin(), fresh.end(), [&](const Link& l) { return l.index == old.index; })) join(old, false);
  }
  for (const Link& now : fresh) {
    auto old = std::find_if(links_.begin(), links_.end(), [&](const Link& l) { return l.index == now.index; });
    if (old == links_.end() || old->addresses != now.addresses) {
      // A new interface, or new addresses (some systems tie the membership to the address
      // it was made with); joining again where it still holds is harmless.
      join(now, true);
      changed = true;
    }
  }
  links_ = std::move(fresh);
  // announce_all(2) sends each service now and once more a second later.
  if (changed) announce_all(2);  // new neighbours, or new addresses for automatic A records
}

void Engine::join(const Link& link, bool joining) {
  boost::system::error_code ec;
  const net::ip::address_v4 local(link.addresses.front().address);
  if (joining) {
    socket_.set_option(net::ip::multicast::join_group(net::ip::address_v4(kMdnsGroup), local), ec);
  } else {
    socket_.set_option(net::ip::multicast::leave_group(net::ip::address_v4(kMdnsGroup), local), ec);
  }
  log::debug(log::kDiscovery, "mDNS {} 224.0.0.251 on {} ({}): {}", joining ? "join" : "leave", link.name,
             local.to_string(), ec ? ec.message() : "ok");
}

// Returns the first link with a subnet that holds the source, or null when none does.
const Link* Engine::link_of(const Ipv4& source) const {
  for (const Link& link : links_) {
    for (const Ipv4Net& net : link.addresses) {
      if (in_subnet(net, source)) return &link;
    }
  }
  return nullptr;
}

// Only the addresses, without masks; these become the A records offered on that link.
std::vector<Ipv4> Engine::addresses_of(const Link& link) const {
  std::vector<Ipv4> out;
  for (const Ipv4Net& net : link.addresses) out.push_back(net.address);
  return out;
}

std::vector<Ipv4> Engine::all_addresses() const {
  std::vector<Ipv4> out;
  for (const Link& link : links_) {
    for (const Ipv4Net& net : link.addresses) out.push_back(net.address);
  }
  return out;
}

}  // namespace quorvane::mdns

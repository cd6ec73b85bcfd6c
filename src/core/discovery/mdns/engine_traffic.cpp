// The responder's packets: queries in, replies, announcements and goodbyes out.
#include "core/discovery/mdns/engine.hpp"

#include "base/log.hpp"
#include "core/discovery/mdns/reply.hpp"

#include <boost/asio/ip/multicast.hpp>

#include <algorithm>

namespace quorvane::mdns {

namespace net = boost::asio;
using udp = net::ip::udp;
using namespace std::chrono_literals;

namespace {

// Bounds memory for delayed replies: once 32 queries are held, a query that would have to wait is
// dropped unanswered.
constexpr std::size_t kMaxPending = 32;  // queries waiting for their reply delay
// Caps the questions and the known answers that continuation packets can merge into one held
// query.
constexpr std::size_t kMaxKnownAnswers = 256;

Ipv4 to_ipv4(const net::ip::address& a) {
  return a.is_v4() ? a.to_v4().to_bytes() : Ipv4{};
}

bool is_link_local(const Ipv4& a) { return a[0] == 169 && a[1] == 254; }

// Identifies a record sent on a link, whatever its TTL and cache-flush bit.
std::string multicast_key(const Link& link, Record r) {
  // TTL and cache-flush are cleared so an announcement and a reply carrying the same record share
  // one key; the link index prefix keeps each link's one-second limit apart.
  r.ttl = 0;
  r.cache_flush = false;
  Message single;
  single.answers.push_back(std::move(r));
  auto bytes = encode(single);
  std::string key = std::to_string(link.index) + ":";
  if (bytes) key.append(bytes->begin(), bytes->end());
  return key;
}

}  // namespace

void Engine::handle_packet(std::span<const std::uint8_t> bytes, const udp::endpoint& from) {
  auto query = parse(bytes);
  // A packet that fails to parse is dropped whole, as are responses and queries with a nonzero
  // opcode or rcode.
  if (!query || is_response(*query) || opcode(*query) != 0 || rcode(*query) != 0) return;
  const Ipv4 source = to_ipv4(from.address());
  const Link* link = link_of(source);
  // RFC 6762 section 11: only queriers on a local link are answered.
  if (link == nullptr && !is_link_local(source)) return;
  // A source port other than 5353 marks a legacy querier, which gets a unicast answer only when it
  // sits in one of our subnets.
  if (from.port() != kMdnsPort) {
    if (link != nullptr) answer_legacy(*query, from, *link);
    return;
  }
  // A truncated query continues in further packets with more known answers.
  auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.from == from; });
  // A query from an endpoint that already has one held is a continuation: its questions and known
  // answers join the held query and are answered with it when the delay ends.
  if (pending != pending_.end()) {
    Message& held = pending->query;
    for (Question& q : query->questions) {
      if (held.questions.size() < kMaxKnownAnswers) held.questions.push_back(std::move(q));
    }
    for (Record& r : query->answers) {
      if (held.answers.size() < kMaxKnownAnswers) held.answers.push_back(std::move(r));
    }
    return;
  }
  // This plan uses every link's addresses only to learn whether anything would be answered and
  // whether any answer is shared; answer_multicast plans again for each link.
  auto plan = plan_reply(*query, services_, all_addresses(), false);
  if (!plan) return;
  const bool truncated = (query->flags & kFlagTruncated) != 0;
  if (!truncated && !plan->has_shared_answer) {
    answer_multicast(*query, source);
    return;
  }
  if (pending_.size() >= kMaxPending) return;
  // RFC 6762 sections 6 and 7.2: 20-120 ms for shared answers, 400-500 ms when the
  // querier said more known answers follow.
  const int low = truncated ? 400 : 20, high = truncated ? 500 : 120;
  // Example: a truncated query waits a uniformly drawn 400 to 500 ms, which leaves time for its
  // continuation packets to arrive.
  const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(jitter_));
  pending_.push_back({from, std::move(*query)});
  schedule(delay, [this, from] { flush_pending(from); });
}

void Engine::flush_pending(const udp::endpoint& from) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.from == from; });
  if (it == pending_.end()) return;
  // Removed before answering, so a later packet from the same endpoint starts a new query.
  Message query = std::move(it->query);
  pending_.erase(it);
  answer_multicast(query, to_ipv4(from.address()));
}

void Engine::answer_legacy(const Message& query, const udp::endpoint& from, const Link& link) {
  // legacy=true echoes the id and questions and caps the TTLs. The reply goes straight back to the
  // querier's port, and a send error is ignored.
  auto plan = plan_reply(query, services_, addresses_of(link), true);
  if (!plan) return;
  auto bytes = encode(plan->message);
  if (!bytes) return;
  boost::system::error_code ec;
  socket_.send_to(net::buffer(*bytes), from, 0, ec);
}

void Engine::answer_multicast(const Message& query, const Ipv4& source) {
  // A source in one of our subnets is answered only on that link; a link-local source outside all
  // of them is answered on every link.
  const Link* only = link_of(source);
  const auto now = Clock::now();
  for (const Link& link : links_) {
    if (only != nullptr && only->index != link.index) continue;
    // Planned per link because the A records carry that link's addresses.
    auto plan = plan_reply(query, services_, addresses_of(link), false);
    if (!plan) continue;
    // RFC 6762 section 6: a record is multicast on a link at most once a second.
    auto& answers = plan->message.answers;
    // Example: a record sent on this link 0.6 s ago is dropped from the answers, and after 1 s it
    // may go again. Additionals are not filtered, and nothing is sent when no answer remains.
    std::erase_if(answers, [&](const Record& r) {
      auto it = last_multicast_.find(multicast_key(link, r));
      return it != last_multicast_.end() && now - it->second < 1s;
    });
    if (!answers.empty()) send_multicast(plan->message, link);
  }
}

void Engine::announce(const std::string& fullname) {
  for (const ServiceRecord& s : services_) {
    // Compared exactly, not folded; the callers pass the name taken from the service itself.
    if (s.fullname() != fullname) continue;
    for (const Link& link : links_) send_multicast(announcement(s, addresses_of(link)), link);
  }
}

void Engine::announce_all(int times) {
  for (const ServiceRecord& s : services_) {
    announce(s.fullname());
    // Example: times=3 sends now and schedules repeats at 1 s and 2 s.
    for (int i = 1; i < times; ++i) schedule(i * 1s, [this, name = s.fullname()] { announce(name); });
  }
}

void Engine::send_multicast(const Message& message, const Link& link) {
  auto bytes = encode(message);
  if (!bytes) return;
  boost::system::error_code ec;
  // One socket serves every link, so the outbound interface is set before each send.
  socket_.set_option(net::ip::multicast::outbound_interface(net::ip::address_v4(link.addresses.front().address)), ec);
  if (!ec) socket_.send_to(net::buffer(*bytes), udp::endpoint(net::ip::address_v4(kMdnsGroup), kMdnsPort), 0, ec);
  if (ec) {
    log::debug(log::kDiscovery, "mDNS send on {} failed: {}", link.name, ec.message());
    return;
  }
  const auto now = Clock::now();
  for (const Record& r : message.answers) {
    // Only the answers of a successful send are recorded, and TTL 0 goodbyes are not, so a goodbye
    // never holds back a later reply.
    if (r.ttl != 0) last_multicast_[multicast_key(link, r)] = now;
  }
}

}  // namespace quorvane::mdns

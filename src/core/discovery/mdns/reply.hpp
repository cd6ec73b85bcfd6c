#pragma once
// What the responder says: replies to queries (RFC 6762 sections 6 and 7, RFC 6763
// section 12), announcements and goodbyes. Pure functions of the query and the
// registered services, so that the protocol rules are tested without a network.

#include "core/discovery/mdns/dns_message.hpp"
#include "core/discovery/mdns/service_record.hpp"

#include <optional>
#include <span>

namespace quorvane::mdns {

struct ReplyPlan {
  Message message;
  // At least one answer is a shared record, which other responders may be answering
  // too: the reply waits 20-120 ms (RFC 6762 section 6).
  bool has_shared_answer = false;
};

// The reply to a query, or none when nothing of ours is asked for (or every answer is
// a known answer that the querier holds with at least half its lifetime left).
// Answers PTR, SRV, TXT, A and ANY questions of class IN or ANY; a PTR answer brings
// the instance's SRV, TXT and A records as additional records, an SRV answer the A
// records. A legacy unicast reply (`legacy` true: the query came from a port other
// than 5353) repeats the query's ID and questions, caps every TTL at 10 seconds and
// clears the cache-flush bits; a multicast reply has ID 0 and no questions.
// `interface_addresses` are the A records of services that use automatic addresses.
std::optional<ReplyPlan> plan_reply(const Message& query, std::span<const ServiceRecord> services,
                                    std::span<const Ipv4> interface_addresses, bool legacy);

// An unsolicited multicast response with all of the service's records.
Message announcement(const ServiceRecord& service, std::span<const Ipv4> interface_addresses);

// The service's PTR, SRV and TXT records with TTL 0, telling caches to drop them. The
// host's A records are left to expire: the system's own responder may publish the same
// host name and address, and a goodbye would drop its record from caches as well.
Message goodbye(const ServiceRecord& service);

}  // namespace quorvane::mdns

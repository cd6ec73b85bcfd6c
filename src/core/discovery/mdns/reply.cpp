/*
 * Turns a parsed query and the registered services into a reply. Each service's records are built
 * for the given addresses, and the answers are those matching a question, minus known answers and
 * repeats. Additional records then follow for PTR and SRV answers. The same record builder feeds
 * announcements, which send every record, and goodbyes, which send all but the A records at TTL 0.
 */
#include "core/discovery/mdns/reply.hpp"

#include <algorithm>

namespace quorvane::mdns {
namespace {

bool holds(const std::vector<Record>& list, const Record& r) {
  return std::any_of(list.begin(), list.end(), [&](const Record& x) { return same_record_data(x, r); });
}

// RFC 6762 section 7.1: an answer the querier already holds with at least half of its
// lifetime left is not sent again.
bool is_known_answer(const Message& query, const Record& r) {
  return std::any_of(query.answers.begin(), query.answers.end(), [&](const Record& known) {
    // Example: our TTL 4500 and a known TTL of 2250 give 4500 >= 4500, so it is suppressed; a
    // known TTL of 2000 gives 4000, so it is sent again. The product is 64-bit, so a TTL near 2^32
    // cannot wrap.
    return same_record_data(known, r) && std::uint64_t{known.ttl} * 2 >= r.ttl;
  });
}

bool asks_for(const Question& q, const Record& r) {
  // The parser has already removed the QU bit from q.klass.
  if (q.klass != kClassIn && q.klass != kClassAny) return false;
  if (q.type != r.type && q.type != kTypeAny) return false;
  return same_name_ascii_case(q.name, r.name);
}

Message response_header() {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  return m;
}

}  // namespace

std::optional<ReplyPlan> plan_reply(const Message& query, std::span<const ServiceRecord> services,
                                    std::span<const Ipv4> interface_addresses, bool legacy) {
  if (is_response(query) || opcode(query) != 0 || rcode(query) != 0) return std::nullopt;
  std::vector<std::vector<Record>> records;
  for (const ServiceRecord& s : services) records.push_back(service_records(s, interface_addresses));

  ReplyPlan plan;
  std::vector<Record>& answers = plan.message.answers;
  // owner[j] is the index in services and records of answers[j], and the two grow together.
  std::vector<std::size_t> owner;  // the service of each answer
  for (const Question& q : query.questions) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      for (const Record& r : records[i]) {
        if (!asks_for(q, r) || is_known_answer(query, r) || holds(answers, r)) continue;
        answers.push_back(r);
        owner.push_back(i);
      }
    }
  }
  if (answers.empty()) return std::nullopt;

  std::vector<Record>& additionals = plan.message.additionals;
  auto add = [&](std::size_t service, std::uint16_t type) {
    for (const Record& r : records[service]) {
      if (r.type != type || holds(answers, r) || holds(additionals, r) || is_known_answer(query, r)) continue;
      additionals.push_back(r);
    }
  };
  for (std::size_t j = 0; j < answers.size(); ++j) {
    const Record& a = answers[j];
    const ServiceRecord& s = services[owner[j]];
    // Only a PTR owned by the service's own type name pulls in SRV, TXT and A additionals, in that
    // order; an SRV answer pulls in A only.
    if (a.type == kTypePtr && same_name_ascii_case(a.name, s.service_type())) {
      add(owner[j], kTypeSrv);
      add(owner[j], kTypeTxt);
      add(owner[j], kTypeA);
    } else if (a.type == kTypeSrv) {
      add(owner[j], kTypeA);
    }
  }

  plan.has_shared_answer = std::any_of(answers.begin(), answers.end(), is_shared);
  plan.message.flags = kFlagResponse | kFlagAuthoritative;
  // Legacy replies echo the id and questions, cap every TTL at kLegacyUnicastMaxTtl and clear
  // cache-flush in both the answers and the additionals.
  if (legacy) {
    plan.message.id = query.id;
    plan.message.questions = query.questions;
    for (auto* section : {&answers, &additionals}) {
      for (Record& r : *section) {
        r.ttl = std::min(r.ttl, kLegacyUnicastMaxTtl);
        r.cache_flush = false;
      }
    }
  }
  return plan;
}

Message announcement(const ServiceRecord& service, std::span<const Ipv4> interface_addresses) {
  Message m = response_header();
  m.answers = service_records(service, interface_addresses);
  return m;
}

Message goodbye(const ServiceRecord& service) {
  Message m = response_header();
  // Built with no addresses and with A records skipped, so the goodbye withdraws no address
  // record.
  for (Record& r : service_records(service, {})) {
    if (r.type == kTypeA) continue;
    r.ttl = 0;
    m.answers.push_back(std::move(r));
  }
  return m;
}

}  // namespace quorvane::mdns

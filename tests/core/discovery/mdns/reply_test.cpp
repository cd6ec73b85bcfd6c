#include "core/discovery/mdns/reply.hpp"

#include <gtest/gtest.h>

#include "core/discovery/mdns/dotted_name.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace quorvane::mdns {
namespace {

class Reply : public ::testing::Test {
 protected:
  Reply() {
    auto s = make_service_record("_quorvane._tcp.local.", "Jörg's PC", "j-rg-s-pc.local.", "10.0.0.5", 8765,
                                 {{"deviceName", "Jörg's PC"}, {"agentVersion", "1"}, {"agentMinVersion", "1"}});
    // The fixture dereferences the result, so it relies on make_service_record accepting these
    // arguments.
    services_.push_back(std::move(*s));
    instance_ = services_[0].instance();
  }

  static Message query(std::string_view qname, std::uint16_t type, std::uint16_t klass = kClassIn) {
    Message m;
    m.questions.push_back({name(qname), type, klass, false});
    return m;
  }

  std::optional<ReplyPlan> reply(const Message& q, bool legacy = false) {
    const Ipv4 here{10, 0, 0, 9};
    return plan_reply(q, services_, {&here, 1}, legacy);
  }

  // The records as "TYPE name", to compare sections at a glance.
  static std::vector<std::string> summary(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records) {
      // Any type other than PTR, SRV or TXT prints as A, which is the only other type these
      // replies hold.
      const char* type = r.type == kTypePtr ? "PTR" : r.type == kTypeSrv ? "SRV" : r.type == kTypeTxt ? "TXT" : "A";
      out.push_back(std::string(type) + " " + dotted(r.name));
    }
    return out;
  }

  Record record_of(std::uint16_t type) const {
    const std::vector<Record> all = service_records(services_[0], {});
    // The found iterator is dereferenced, so callers must ask only for a type that the service's
    // records contain.
    return *std::find_if(all.begin(), all.end(), [&](const Record& r) { return r.type == type; });
  }

  std::vector<ServiceRecord> services_;
  Name instance_;
};

// A browse for the service type gets the shared PTR answer, with SRV, TXT and the host's A record
// added, so the browser needs no second query.
TEST_F(Reply, BrowseGetsThePointerWithSrvTxtAndAddressAdded) {
  auto plan = reply(query("_quorvane._tcp.local.", kTypePtr));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->has_shared_answer);
  const Message& m = plan->message;
  EXPECT_EQ(m.flags, kFlagResponse | kFlagAuthoritative);
  // A multicast reply carries id 0 and repeats no questions, unlike the legacy unicast form tested
  // below.
  EXPECT_EQ(m.id, 0);
  EXPECT_TRUE(m.questions.empty());
  EXPECT_EQ(summary(m.answers), std::vector<std::string>{"PTR _quorvane._tcp.local."});
  EXPECT_EQ(std::get<Name>(m.answers[0].data), instance_);
  EXPECT_EQ(summary(m.additionals), (std::vector<std::string>{"SRV Jörg's PC._quorvane._tcp.local.",
                                                              "TXT Jörg's PC._quorvane._tcp.local.",
                                                              "A j-rg-s-pc.local."}));
  EXPECT_TRUE(m.additionals[0].cache_flush);
  EXPECT_TRUE(m.additionals[1].cache_flush);
  EXPECT_EQ(std::get<Ipv4>(m.additionals[2].data), (Ipv4{10, 0, 0, 5}));
}

// Owner names match with only ASCII case folded: the first case changes ASCII letters but keeps ö
// as it is. Class ANY is accepted for an A question, and only the PTR for the service-type
// enumeration name counts as shared.
TEST_F(Reply, AnswersEachKindOfQuestion) {
  struct Case {
    std::string qname;
    std::uint16_t type;
    std::uint16_t klass;
    std::vector<std::string> answers, additionals;
    bool shared;
  };
  const std::string full = "Jörg's PC._quorvane._tcp.local.";
  const std::vector<Case> cases = {
      {"jörg's pc._QUORVANE._Tcp.local.", kTypeSrv, kClassIn, {"SRV " + full}, {"A j-rg-s-pc.local."}, false},
      {full, kTypeTxt, kClassIn, {"TXT " + full}, {}, false},
      {full, kTypeAny, kClassIn, {"SRV " + full, "TXT " + full}, {"A j-rg-s-pc.local."}, false},
      {"J-RG-S-PC.LOCAL.", kTypeA, kClassAny, {"A j-rg-s-pc.local."}, {}, false},
      {"_services._dns-sd._udp.local.", kTypePtr, kClassIn, {"PTR _services._dns-sd._udp.local."}, {}, true},
  };
  for (const Case& c : cases) {
    auto plan = reply(query(c.qname, c.type, c.klass));
    ASSERT_TRUE(plan) << c.qname;
    EXPECT_EQ(summary(plan->message.answers), c.answers) << c.qname;
    EXPECT_EQ(summary(plan->message.additionals), c.additionals) << c.qname;
    EXPECT_EQ(plan->has_shared_answer, c.shared) << c.qname;
  }
  const auto txt_plan = reply(query(full, kTypeTxt));
  ASSERT_TRUE(txt_plan);
  // The TXT strings are key=value pairs in the order the service was given them.
  EXPECT_EQ(std::get<TxtData>(txt_plan->message.answers[0].data).strings, (std::vector<std::string>{"deviceName=Jörg's PC", "agentVersion=1", "agentMinVersion=1"}));
}

TEST_F(Reply, StaysSilentWhenNothingOfOursIsAsked) {
  EXPECT_FALSE(reply(query("_other._tcp.local.", kTypePtr)));
  EXPECT_FALSE(reply(query("j-rg-s-pc.local.", kTypeAaaa)));
  EXPECT_FALSE(reply(query("_quorvane._tcp.local.", kTypePtr, 3)));  // class CH
  EXPECT_FALSE(reply(query("JÖRG'S PC._quorvane._tcp.local.", kTypeSrv)));  // Ö is not folded to ö
  Message response = query("_quorvane._tcp.local.", kTypePtr);
  response.flags = kFlagResponse;
  EXPECT_FALSE(reply(response));
  Message other_opcode = query("_quorvane._tcp.local.", kTypePtr);
  // The opcode sits in bits 11 to 14 of the flags, so 4 << 11 is opcode 4, and like a response it
  // gets no reply.
  other_opcode.flags = 4 << 11;
  EXPECT_FALSE(reply(other_opcode));
}

// A known answer in the query holds back ours when its TTL is at least half of ours. At 4500, a
// TTL of 2250 holds it back and 2249 does not, and a known record with different data does not
// count.
TEST_F(Reply, KnownAnswersWithHalfTheirLifetimeLeftAreNotRepeated) {
  Message q = query("_quorvane._tcp.local.", kTypePtr);
  Record known = record_of(kTypePtr);
  known.ttl = 2250;  // exactly half of 4500
  q.answers.push_back(known);
  EXPECT_FALSE(reply(q));

  q.answers.back().ttl = 2249;
  ASSERT_TRUE(reply(q));
  EXPECT_EQ(reply(q)->message.answers.size(), 1u);

  q.answers.back().ttl = 4500;
  q.answers.back().data = name("Someone else._quorvane._tcp.local.");
  EXPECT_TRUE(reply(q));

  // A known SRV record is not sent again as an additional record either.
  Message browse = query("_quorvane._tcp.local.", kTypePtr);
  // Known answers also prune additionals, so once SRV is known only TXT and A remain.
  browse.answers.push_back(record_of(kTypeSrv));
  EXPECT_EQ(summary(reply(browse)->message.additionals),
            (std::vector<std::string>{"TXT Jörg's PC._quorvane._tcp.local.", "A j-rg-s-pc.local."}));
}

// Legacy unicast replies echo the id and every question, put every asked-for record among the
// answers, cap TTLs at 10 and clear the cache-flush bit.
TEST_F(Reply, LegacyUnicastRepeatsIdAndQuestionWithShortLifetimes) {
  Message q = query("_quorvane._tcp.local.", kTypePtr);
  q.id = 0xBEEF;
  q.questions.push_back({name("j-rg-s-pc.local."), kTypeA, kClassIn, false});
  auto plan = reply(q, true);
  ASSERT_TRUE(plan);
  const Message& m = plan->message;
  EXPECT_EQ(m.id, 0xBEEF);
  EXPECT_EQ(m.questions, q.questions);
  EXPECT_EQ(summary(m.answers), (std::vector<std::string>{"PTR _quorvane._tcp.local.", "A j-rg-s-pc.local."}));
  EXPECT_EQ(m.additionals.size(), 2u);  // SRV and TXT; the A record is an answer already
  for (const auto* section : {&m.answers, &m.additionals}) {
    for (const Record& r : *section) {
      EXPECT_LE(r.ttl, 10u);
      EXPECT_FALSE(r.cache_flush);
    }
  }
}

TEST_F(Reply, AnnouncementCarriesEverythingAndGoodbyeLeavesTheAddress) {
  const Message hello = announcement(services_[0], {});
  EXPECT_EQ(hello.flags, kFlagResponse | kFlagAuthoritative);
  // The announcement's answers are exactly service_records, in the same order.
  EXPECT_EQ(hello.answers, service_records(services_[0], {}));
  // A goodbye sends the service records with TTL 0 so caches drop them, and leaves out the host's
  // A record.
  const Message bye = goodbye(services_[0]);
  EXPECT_EQ(summary(bye.answers), (std::vector<std::string>{
                                      "PTR _quorvane._tcp.local.", "PTR _services._dns-sd._udp.local.",
                                      "SRV Jörg's PC._quorvane._tcp.local.", "TXT Jörg's PC._quorvane._tcp.local."}));
  for (const Record& r : bye.answers) EXPECT_EQ(r.ttl, 0u);
}

TEST_F(Reply, EncodedRepliesParseBack) {
  Message q = query("_quorvane._tcp.local.", kTypeAny);
  q.questions.push_back({instance_, kTypeAny, kClassIn, true});
  auto plan = reply(q, true);
  ASSERT_TRUE(plan);
  // A legacy reply to two ANY questions must encode and parse back to the same message.
  auto bytes = encode(plan->message);
  ASSERT_TRUE(bytes) << bytes.error();
  auto back = parse(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, plan->message);
}

}  // namespace
}  // namespace quorvane::mdns

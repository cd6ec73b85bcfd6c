/*
 * Tests how make_service_record checks a DNS-SD service description and how service_records turns
 * it into the records announced for it. make_service_record returns a result that converts to
 * false and carries an error text when the description is refused. The address argument decides
 * the A records: a dotted IPv4 address is published as given, while an empty one publishes nothing
 * until use_automatic_addresses, after which the interface addresses passed to service_records are
 * used. parse_ipv4 accepts only strict dotted decimal.
 */
#include "core/discovery/mdns/service_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::mdns {
namespace {

using Txt = std::vector<std::pair<std::string, std::string>>;
const Txt kTxt = {{"deviceName", "Jörg's PC"}, {"agentVersion", "1"}, {"agentMinVersion", "1"}};

TEST(ServiceRecord, PublishesTheRecordsOfOneService) {
  auto s = make_service_record("_quorvane._tcp.local.", "Jörg's PC", "j-rg-s-pc.local.", "10.79.0.1", 8765, kTxt);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->fullname(), "Jörg's PC._quorvane._tcp.local.");
  const Name instance{{"Jörg's PC", "_quorvane", "_tcp", "local"}};
  const Name type{{"_quorvane", "_tcp", "local"}};
  const Name host{{"j-rg-s-pc", "local"}};
  // Records come in this order. Both pointer records and the TXT record carry 4500 seconds, while
  // SRV and A, tied to the host, carry 120. The boolean is set only on SRV and TXT.
  const std::vector<Record> expected = {
      {type, kTypePtr, kClassIn, false, 4500, instance},
      {Name{{"_services", "_dns-sd", "_udp", "local"}}, kTypePtr, kClassIn, false, 4500, type},
      {instance, kTypeSrv, kClassIn, true, 120, SrvData{0, 0, 8765, host}},
      {instance, kTypeTxt, kClassIn, true, 4500,
       TxtData{{"deviceName=Jörg's PC", "agentVersion=1", "agentMinVersion=1"}}},
      {host, kTypeA, kClassIn, false, 120, Ipv4{10, 79, 0, 1}},
  };
  const Ipv4 other{192, 168, 1, 2};
  EXPECT_EQ(service_records(*s, {&other, 1}), expected);  // a fixed address ignores the interface's
}

// The dot and the space stay inside the first label instead of splitting the name.
TEST(ServiceRecord, InstanceNameIsOneLabelWhateverItHolds) {
  auto s = make_service_record("_quorvane._tcp.local.", "lab.pc 2", "lab-pc-2.local.", "", 1, kTxt);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->fullname(), "lab.pc 2._quorvane._tcp.local.");
  EXPECT_EQ(s->instance().labels, (std::vector<std::string>{"lab.pc 2", "_quorvane", "_tcp", "local"}));
}

TEST(ServiceRecord, AddressesFollowTheInterfaceOnlyWhenAutomatic) {
  auto s = make_service_record("_quorvane._tcp.local.", "PC", "pc.local.", "", 1, kTxt);
  ASSERT_TRUE(s);
  const std::vector<Ipv4> interface_addresses = {{10, 0, 0, 2}, {10, 0, 1, 2}};
  auto a_records = [&] {
    std::vector<Ipv4> out;
    for (const Record& r : service_records(*s, interface_addresses)) {
      if (r.type == kTypeA) out.push_back(std::get<Ipv4>(r.data));
    }
    return out;
  };
  // An empty address with automatic addresses off yields no A record at all.
  EXPECT_TRUE(a_records().empty());
  s->use_automatic_addresses();
  // One A record per interface address, in the order given.
  EXPECT_EQ(a_records(), interface_addresses);
}

TEST(ServiceRecord, RefusesWhatDnsCannotCarry) {
  const std::string label63(63, 'a'), label64(64, 'a');
  struct Case {
    std::string instance, host, address;
    Txt txt;
    std::string error;  // empty: accepted
  };
  // Limits traced: a 63-byte label passes and a 64-byte one fails. A TXT entry "deviceName=" plus
  // 244 bytes is 11 + 244 = 255 bytes and passes, while 245 makes 256 and fails.
  const std::vector<Case> cases = {
      {label63, label63 + ".local.", "", kTxt, ""},
      {label64, "pc.local.", "", kTxt, "instance name '" + label64 + "' is longer than 63 bytes"},
      {"PC", label64 + ".local.", "", kTxt,
       "host name '" + label64 + ".local.': label '" + label64 + "' is longer than 63 bytes"},
      {"", "pc.local.", "", kTxt, "the instance name is empty"},
      {"PC", "pc..local.", "", kTxt, "host name 'pc..local.': a name has an empty label"},
      {"PC", "pc.local.", "10.0.0", kTxt, "'10.0.0' is not an IPv4 address"},
      {"PC", "pc.local.", "fe80::1", kTxt, "'fe80::1' is not an IPv4 address"},
      {"PC", "pc.local.", "", {{"deviceName", std::string(244, 'n')}}, ""},
      {"PC", "pc.local.", "", {{"deviceName", std::string(245, 'n')}},
       "TXT entry 'deviceName=" + std::string(245, 'n') + "' is longer than 255 bytes"},
      {"PC", "pc.local.", "", {{"a=b", "1"}}, "TXT key 'a=b' is empty or holds '='"},
      {"PC", "pc.local.", "", {{"", "1"}}, "TXT key '' is empty or holds '='"},
  };
  for (const Case& c : cases) {
    auto s = make_service_record("_quorvane._tcp.local.", c.instance, c.host, c.address, 1, c.txt);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.instance << " / " << c.host << ": " << s.error();
    } else {
      // ASSERT stops this case before error() is read from an accepted result.
      ASSERT_FALSE(s) << c.error;
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(ServiceRecord, ParsesDottedDecimalIpv4Only) {
  EXPECT_EQ(parse_ipv4("10.79.0.1"), (Ipv4{10, 79, 0, 1}));
  EXPECT_EQ(parse_ipv4("255.255.255.0"), (Ipv4{255, 255, 255, 0}));
  EXPECT_EQ(parse_ipv4("0.0.0.0"), (Ipv4{0, 0, 0, 0}));
  // A leading zero, an extra or trailing dot, an octet above 255, surrounding blanks, letters and
  // IPv6 are all refused.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "01.2.3.4", "1..2.3", "a.b.c.d", " 1.2.3.4",
                          "1.2.3.4 ", "1234.1.1.1", "::1"}) {
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvane::mdns

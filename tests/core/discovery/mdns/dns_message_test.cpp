/*
 * Checks that encode and parse agree on DNS messages. It covers exact wire bytes with name
 * compression, round trips of every record data kind, refusal of names and strings the wire format
 * cannot hold, dotted-name parsing, and how record data is compared. Names come from name(), which
 * dereferences name_from_dotted, so only valid dotted text may be passed to it.
 */
#include "core/discovery/mdns/dns_message.hpp"

#include <gtest/gtest.h>

#include "core/discovery/mdns/dotted_name.hpp"

#include <string>
#include <vector>

namespace quorvane::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DnsMessage, EncodesHeaderRecordsAndCompressedNames) {
  Message m;
  m.flags = kFlagResponse | kFlagAuthoritative;
  // The PTR data ends with this record's owner name, which lets the encoder replace that suffix by
  // a pointer to offset 12.
  m.answers.push_back({name("_quorvane._tcp.local."), kTypePtr, kClassIn, false, 4500, name("a._quorvane._tcp.local.")});
  // This owner name equals the PTR data above, so the expected bytes write it as a single pointer
  // to where that data begins.
  m.answers.push_back({name("a._quorvane._tcp.local."), kTypeA, kClassIn, true, 120, Ipv4{10, 0, 0, 1}});
  // The PTR data begins at offset 44: 12 header bytes, 22 bytes of the first owner name, then 10
  // bytes of type, class, TTL and length.
  const Bytes expected = {
      0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // header
      9, '_', 'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0,
      0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x04,  // PTR IN 4500, 4 bytes of data
      1, 'a', 0xC0, 0x0C,                                          // "a" + pointer to offset 12
      0xC0, 0x2C,                                                  // the whole name again, at offset 44
      0x00, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x04,  // A, cache-flush IN, 120
      10, 0, 0, 1,
  };
  auto bytes = encode(m);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, expected);
  auto back = parse(*bytes);
  ASSERT_TRUE(back) << back.error();
  // Parsing follows the pointers back to full names, so the parsed message equals the encoded one
  // field for field.
  EXPECT_EQ(*back, m);
}

TEST(DnsMessage, RoundTripsEveryRecordKindWithExactCase) {
  Message m;
  m.id = 0x1234;
  m.questions.push_back({name("Host.LOCAL."), kTypeAny, kClassIn, true});
  m.answers.push_back({name("host.local."), kTypeSrv, kClassIn, true, 120, SrvData{1, 2, 8765, name("Host.Local.")}});
  m.answers.push_back({name("host.local."), kTypeTxt, kClassIn, false, 4500, TxtData{{"a=1", "", "b=two words"}}});
  // A record of unrecognised type 99 keeps its data as RawData, and its bytes 0xC0 0x0C must come
  // back as they are rather than being read as a pointer.
  m.authorities.push_back({name("x.local."), 99, kClassIn, false, 7, RawData{{0xC0, 0x0C, 0xFF}}});
  m.additionals.push_back({name("My.PC._quorvane._tcp.local."), kTypePtr, kClassIn, false, 1, name("host.local.")});
  // This is set after name() because dotted text would split the label at its dot; the round trip
  // checks that the label stays whole.
  m.additionals.back().name.labels = {"My.PC", "_quorvane", "_tcp", "local"};  // a dot inside one label
  auto bytes = encode(m);
  ASSERT_TRUE(bytes) << bytes.error();
  auto back = parse(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
}

TEST(DnsMessage, EncoderRefusesWhatTheWireCannotCarry) {
  const std::string label64(64, 'x');
  std::vector<std::string> many(64, "abc");  // 64 * 4 + 1 bytes
  struct Case {
    const char* what;
    Record record;
  };
  // Labels hold at most 63 bytes and TXT strings at most 255, because each carries a one-byte
  // length. An empty label would read as the end of the name.
  const Case cases[] = {
      {"64-byte owner label", {Name{{label64, "local"}}, kTypeA, kClassIn, false, 1, Ipv4{}}},
      {"empty label", {Name{{"a", "", "local"}}, kTypeA, kClassIn, false, 1, Ipv4{}}},
      {"name over 255 bytes", {Name{many}, kTypeA, kClassIn, false, 1, Ipv4{}}},
      {"64-byte label in PTR data", {name("a.local."), kTypePtr, kClassIn, false, 1, Name{{label64}}}},
      {"256-byte TXT string", {name("a.local."), kTypeTxt, kClassIn, false, 1, TxtData{{std::string(256, 't')}}}},
  };
  for (const Case& c : cases) {
    Message m;
    m.answers.push_back(c.record);
    EXPECT_FALSE(encode(m)) << c.what;
  }
}

TEST(DnsMessage, NamesFromDottedText) {
  EXPECT_EQ(name("desktop-ab12.local.").labels, (std::vector<std::string>{"desktop-ab12", "local"}));
  EXPECT_EQ(name("desktop-ab12.local").labels, (std::vector<std::string>{"desktop-ab12", "local"}));
  EXPECT_EQ(dotted(name("a.b.")), "a.b.");
  EXPECT_FALSE(name_from_dotted(""));
  EXPECT_FALSE(name_from_dotted("a..local."));
  EXPECT_FALSE(name_from_dotted(std::string(64, 'x') + ".local."));
  // 63 bytes is the longest label accepted. The trailing dot is optional, but an empty label
  // between two dots is refused.
  EXPECT_TRUE(name_from_dotted(std::string(63, 'x') + ".local."));
}

TEST(DnsMessage, RecordDataComparisonFoldsAsciiCaseOnly) {
  const Record ptr{name("_quorvane._tcp.local."), kTypePtr, kClassIn, false, 4500, name("PC._quorvane._tcp.local.")};
  Record other = ptr;
  other.name = name("_QUORVANE._tcp.LOCAL.");
  other.data = name("pc._quorvane._TCP.local.");
  other.ttl = 1;
  other.cache_flush = true;
  // The TTL and cache-flush bit differ, and the names differ only in ASCII case, yet the data
  // still counts as the same.
  EXPECT_TRUE(same_record_data(ptr, other));
  other.data = name("pd._quorvane._tcp.local.");
  EXPECT_FALSE(same_record_data(ptr, other));
  Record accented = ptr;
  accented.data = Name{{"J\xC3\xB6rg", "_quorvane", "_tcp", "local"}};
  Record upper = ptr;
  upper.data = Name{{"J\xC3\x96RG", "_quorvane", "_tcp", "local"}};  // non-ASCII case is not folded
  EXPECT_FALSE(same_record_data(accented, upper));
}

}  // namespace
}  // namespace quorvane::mdns

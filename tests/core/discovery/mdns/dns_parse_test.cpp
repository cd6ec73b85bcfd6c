// The parser faces any bytes a neighbour sends: each case below is a way a packet can
// lie about itself, and each must be refused without reading outside the packet.
#include "core/discovery/mdns/dns_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0) {
  return {0, 0, 0, 0, static_cast<std::uint8_t>(qd >> 8), static_cast<std::uint8_t>(qd),
          static_cast<std::uint8_t>(an >> 8), static_cast<std::uint8_t>(an), static_cast<std::uint8_t>(ns >> 8),
          static_cast<std::uint8_t>(ns), static_cast<std::uint8_t>(ar >> 8), static_cast<std::uint8_t>(ar)};
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kLocal = {5, 'l', 'o', 'c', 'a', 'l', 0};
const Bytes kQuestionTail = {0x00, 0x0C, 0x00, 0x01};  // PTR IN
Bytes record_tail(std::uint16_t type, Bytes data) {
  Bytes out = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0x00, 0x01, 0, 0, 0, 120,
               static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
  return out + data;
}

// A name whose walk follows `pointers` compression pointers: an unknown record holds a
// chain of pointers, each to the one before, the first to a root name at offset 12.
Bytes pointer_chain(int pointers) {
  Bytes chain;
  const int links = pointers - 1;
  for (int i = 0; i < links; ++i) {
    const int target = i == 0 ? 12 : 23 + 2 * (i - 1);
    chain.push_back(static_cast<std::uint8_t>(0xC0 | (target >> 8)));
    chain.push_back(static_cast<std::uint8_t>(target));
  }
  const int last = links == 0 ? 12 : 23 + 2 * (links - 1);
  // offset 12: root name, then type 0xFF00 IN TTL length; the chain starts at 23
  Bytes first = Bytes{0} + record_tail(0xFF00, chain);
  Bytes second = Bytes{static_cast<std::uint8_t>(0xC0 | (last >> 8)), static_cast<std::uint8_t>(last)} +
                 record_tail(kTypeA, {1, 2, 3, 4});
  return header(0, 2) + first + second;
}

TEST(DnsParse, ReadsFlagsBitsAndTrailingBytesAreIgnored) {
  Bytes p = header(1, 1) + kLocal + Bytes{0x00, 0xFF, 0x80, 0x01} + Bytes{0xC0, 0x0C} +
            Bytes{0x00, 0x01, 0x80, 0x01, 0, 0, 0x11, 0x94, 0, 4, 10, 0, 0, 7} + Bytes{0xDE, 0xAD};
  p[2] = 0x84;
  auto m = parse(p);
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(is_response(*m));
  ASSERT_EQ(m->questions.size(), 1u);
  EXPECT_TRUE(m->questions[0].unicast_response);
  EXPECT_EQ(m->questions[0].type, kTypeAny);
  EXPECT_EQ(m->questions[0].klass, kClassIn);
  ASSERT_EQ(m->answers.size(), 1u);
  EXPECT_TRUE(m->answers[0].cache_flush);
  EXPECT_EQ(m->answers[0].klass, kClassIn);
  EXPECT_EQ(m->answers[0].ttl, 4500u);
  EXPECT_EQ(m->answers[0].name.labels, std::vector<std::string>{"local"});
  EXPECT_EQ(std::get<Ipv4>(m->answers[0].data), (Ipv4{10, 0, 0, 7}));
}

TEST(DnsParse, BoundsThePointersOfOneName) {
  EXPECT_TRUE(parse(pointer_chain(2)));
  EXPECT_TRUE(parse(pointer_chain(128)));
  EXPECT_FALSE(parse(pointer_chain(129)));
}

TEST(DnsParse, RefusesMalformedPackets) {
  const std::string label63(63, 'x');
  Bytes long_name;  // 4 labels of 63 bytes: 257 bytes on the wire
  for (int i = 0; i < 4; ++i) long_name = long_name + Bytes{63} + Bytes(label63.begin(), label63.end());
  struct Case {
    const char* what;
    Bytes packet;
  };
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the header", {0, 0, 0, 0, 0, 1}},
      {"more questions than bytes", header(2, 0) + kLocal + kQuestionTail},
      {"question without type and class", header(1, 0) + kLocal + Bytes{0x00}},
      {"label past the end", header(1, 0) + Bytes{9, 'a', 'b'}},
      {"name without its end", header(1, 0) + Bytes{1, 'a', 1, 'b'}},
      {"reserved label type 01", header(1, 0) + Bytes{0x41, 'a', 0} + kQuestionTail},
      {"reserved label type 10", header(1, 0) + Bytes{0x81, 'a', 0} + kQuestionTail},
      {"pointer to itself", header(1, 0) + Bytes{0xC0, 0x0C} + kQuestionTail},
      {"pointer forward", header(1, 0) + Bytes{0xC0, 0x10, 0, 0} + kLocal + kQuestionTail},
      {"pointer past the packet", header(1, 0) + Bytes{0xFF, 0xFF} + kQuestionTail},
      {"pointer cut in half", header(1, 0) + Bytes{0xC0}},
      {"pointer back to the start of its own name", header(1, 0) + Bytes{1, 'a', 0xC0, 0x0C} + kQuestionTail},
      // The data of an unknown record (at 23) holds "a" and a pointer back to itself.
      {"loop through another record's data",
       header(0, 2) + Bytes{0} + record_tail(0xFF00, {1, 'a', 0xC0, 23}) + Bytes{0xC0, 23} +
           record_tail(kTypeA, {1, 2, 3, 4})},
      {"name longer than 255 bytes", header(1, 0) + long_name + Bytes{0} + kQuestionTail},
      {"record data past the end", header(0, 1) + kLocal + Bytes{0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1, 2, 3, 4}},
      {"record header cut short", header(0, 1) + kLocal + Bytes{0, 1, 0, 1, 0, 0}},
      {"A record of 5 bytes", header(0, 1) + kLocal + record_tail(kTypeA, {1, 2, 3, 4, 5})},
      {"A record of 3 bytes", header(0, 1) + kLocal + record_tail(kTypeA, {1, 2, 3})},
      {"PTR name running past its data", header(0, 1) + kLocal + record_tail(kTypePtr, {1, 'a'}) + Bytes{0}},
      {"PTR data with bytes after the name", header(0, 1) + kLocal + record_tail(kTypePtr, {0, 7})},
      {"PTR data empty", header(0, 1) + kLocal + record_tail(kTypePtr, {})},
      {"SRV data too short", header(0, 1) + kLocal + record_tail(kTypeSrv, {0, 0, 0})},
      {"TXT string past its data", header(0, 1) + kLocal + record_tail(kTypeTxt, {5, 'a', 'b'})},
      {"more answers than bytes", header(0, 3) + kLocal + record_tail(kTypeA, {1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse(c.packet)) << c.what;
  }
}

TEST(DnsParse, ReadsNamesThatPointIntoEarlierRecordData) {
  // The PTR data names "pc" plus a pointer to the question; the answer's owner points
  // into that data.
  Bytes p = header(1, 2) + Bytes{9, '_', 'q', 'u', 'o', 'r', 'v', 'a', 'n', 'e', 4, '_', 't', 'c', 'p'} + kLocal +
            kQuestionTail;  // question at 12..33, tail to 37
  p = p + Bytes{0xC0, 0x0C} + record_tail(kTypePtr, {2, 'p', 'c', 0xC0, 0x0C});  // data at 50
  p = p + Bytes{0xC0, 50} + record_tail(kTypeTxt, {3, 'a', '=', '1', 0});
  auto m = parse(p);
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->answers.size(), 2u);
  const std::vector<std::string> full{"pc", "_quorvane", "_tcp", "local"};
  EXPECT_EQ(std::get<Name>(m->answers[0].data).labels, full);
  EXPECT_EQ(m->answers[1].name.labels, full);
  EXPECT_EQ(std::get<TxtData>(m->answers[1].data).strings, (std::vector<std::string>{"a=1", ""}));
}

}  // namespace
}  // namespace quorvane::mdns

#pragma once
// DNS messages as multicast DNS carries them (RFC 1035 wire format, RFC 6762 flag bits):
// the records the responder sends, and a parser for the packets it receives. Every
// received packet is untrusted: `parse` refuses anything malformed instead of guessing.

#include "base/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvane::mdns {

inline constexpr std::size_t kMaxLabelBytes = 63;
inline constexpr std::size_t kMaxNameBytes = 255;  // wire form, the final zero included
inline constexpr std::size_t kMaxTxtStringBytes = 255;

// A domain name as its labels. A label may hold any bytes, dots and spaces included
// (a service instance name is one label). The default == is exact; DNS itself compares
// names with `same_name_ascii_case`.
struct Name {
  std::vector<std::string> labels;
  bool operator==(const Name&) const = default;
};

bool same_name_ascii_case(const Name& a, const Name& b);
// Splits at every dot; one final dot is allowed. Refuses empty, over-long labels and
// names longer than a DNS name can be.
Result<Name> name_from_dotted(std::string_view dotted);
// The labels joined by dots, with a final dot ("j-rg-s-pc.local.").
std::string dotted(const Name& name);
// The wire length of the name without compression.
std::size_t wire_length(const Name& name);

enum RecordType : std::uint16_t {
  kTypeA = 1,
  kTypePtr = 12,
  kTypeTxt = 16,
  kTypeAaaa = 28,
  kTypeSrv = 33,
  kTypeAny = 255,
};
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;

inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
inline constexpr std::uint16_t kFlagTruncated = 0x0200;

using Ipv4 = std::array<std::uint8_t, 4>;

struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  Name target;
  bool operator==(const SrvData&) const = default;
};

struct TxtData {
  std::vector<std::string> strings;
  bool operator==(const TxtData&) const = default;
};

// Data of a record type this responder does not interpret, kept byte for byte.
struct RawData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const RawData&) const = default;
};

// A record's data by type: A, PTR (a name), SRV, TXT, anything else raw.
using RData = std::variant<RawData, Ipv4, Name, SrvData, TxtData>;

struct Question {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;
  bool unicast_response = false;  // the "QU" bit, the top bit of the class
  bool operator==(const Question&) const = default;
};

struct Record {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;
  bool cache_flush = false;  // the top bit of the class
  std::uint32_t ttl = 0;
  RData data;
  bool operator==(const Record&) const = default;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;
  bool operator==(const Message&) const = default;
};

inline bool is_response(const Message& m) { return (m.flags & kFlagResponse) != 0; }
inline unsigned opcode(const Message& m) { return (m.flags >> 11) & 0xF; }
inline unsigned rcode(const Message& m) { return m.flags & 0xF; }

// Same owner name (ASCII case folded), type, class and data (names in the data folded
// too): the test of known-answer suppression. TTL and cache-flush bit are not compared.
bool same_record_data(const Record& a, const Record& b);

// The wire form, with names compressed where an identical suffix was written before
// (identical bytes: case is kept exactly). Refuses labels, names, TXT strings or data
// that the wire format cannot carry.
Result<std::vector<std::uint8_t>> encode(const Message& message);

// Refuses a packet that is shorter than its header and counts, holds a name with a
// reserved label type, a compression pointer that does not point strictly backwards of
// the name part it is in, more than a bounded number of pointers or more than 255
// bytes, a record whose data runs past the packet, or A/PTR/SRV/TXT data that does not
// fill its record exactly. Bytes after the last counted record are ignored.
Result<Message> parse(std::span<const std::uint8_t> packet);

}  // namespace quorvane::mdns

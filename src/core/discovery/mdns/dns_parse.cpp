// The packet parser. Anyone on the link can send the responder any bytes, so every read
// is bounds-checked and every name walk is bounded: a compression pointer must point
// strictly before the part of the name it was found in (so a walk can never come back
// to where it was), at most kMaxPointers are followed, and the name stays within 255
// bytes. A malformed packet is refused as a whole.

#include "core/discovery/mdns/dns_message.hpp"

namespace quorvane::mdns {
namespace {

constexpr int kMaxPointers = 128;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : p_(packet) {}

  bool u16(std::uint16_t& v) {
    if (p_.size() - pos_ < 2) return false;
    v = static_cast<std::uint16_t>((p_[pos_] << 8) | p_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    std::uint16_t hi = 0, lo = 0;
    if (!u16(hi) || !u16(lo)) return false;
    v = (std::uint32_t{hi} << 16) | lo;
    return true;
  }

  bool name(Name& out) {
    std::size_t cursor = pos_;
    std::size_t floor = pos_;  // pointers must land strictly before this
    std::size_t length = 1;
    bool jumped = false;
    int pointers = 0;
    while (true) {
      if (cursor >= p_.size()) return false;
      const std::uint8_t len = p_[cursor];
      if ((len & 0xC0) == 0xC0) {
        if (cursor + 1 >= p_.size()) return false;
        const std::size_t target = (std::size_t{len & 0x3Fu} << 8) | p_[cursor + 1];
        if (target >= floor || ++pointers > kMaxPointers) return false;
        if (!jumped) pos_ = cursor + 2;
        jumped = true;
        cursor = floor = target;
      } else if (len & 0xC0) {
        return false;  // 01 and 10 label types are reserved
      } else if (len == 0) {
        if (!jumped) pos_ = cursor + 1;
        return true;
      } else {
        if (p_.size() - cursor - 1 < len) return false;
        length += 1 + len;
        if (length > kMaxNameBytes) return false;
        out.labels.emplace_back(reinterpret_cast<const char*>(p_.data() + cursor + 1), len);
        cursor += 1 + len;
      }
    }
  }

  bool question(Question& q) {
    std::uint16_t klass = 0;
    if (!name(q.name) || !u16(q.type) || !u16(klass)) return false;
    q.klass = klass & 0x7FFF;
    q.unicast_response = (klass & 0x8000) != 0;
    return true;
  }

  bool record(Record& r) {
    std::uint16_t klass = 0, rdlength = 0;
    if (!name(r.name) || !u16(r.type) || !u16(klass) || !u32(r.ttl) || !u16(rdlength)) return false;
    r.klass = klass & 0x7FFF;
    r.cache_flush = (klass & 0x8000) != 0;
    if (p_.size() - pos_ < rdlength) return false;
    const std::size_t end = pos_ + rdlength;
    if (!data(r.type, end, r.data)) return false;
    return pos_ == end;
  }

 private:
  bool data(std::uint16_t type, std::size_t end, RData& out) {
    switch (type) {
      case kTypeA: {
        if (end - pos_ != 4) return false;
        Ipv4 a{p_[pos_], p_[pos_ + 1], p_[pos_ + 2], p_[pos_ + 3]};
        pos_ = end;
        out = a;
        return true;
      }
      case kTypePtr: {
        Name target;
        if (!name(target)) return false;
        out = std::move(target);
        return true;
      }
      case kTypeSrv: {
        SrvData srv;
        if (!u16(srv.priority) || !u16(srv.weight) || !u16(srv.port) || !name(srv.target)) return false;
        out = std::move(srv);
        return true;
      }
      case kTypeTxt: {
        TxtData txt;
        while (pos_ < end) {
          const std::size_t len = p_[pos_];
          if (end - pos_ - 1 < len) return false;
          txt.strings.emplace_back(reinterpret_cast<const char*>(p_.data() + pos_ + 1), len);
          pos_ += 1 + len;
        }
        out = std::move(txt);
        return true;
      }
      default:
        out = RawData{{p_.begin() + static_cast<std::ptrdiff_t>(pos_), p_.begin() + static_cast<std::ptrdiff_t>(end)}};
        pos_ = end;
        return true;
    }
  }

  std::span<const std::uint8_t> p_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<Message> parse(std::span<const std::uint8_t> packet) {
  Reader in(packet);
  Message m;
  std::uint16_t qd = 0, an = 0, ns = 0, ar = 0;
  if (!in.u16(m.id) || !in.u16(m.flags) || !in.u16(qd) || !in.u16(an) || !in.u16(ns) || !in.u16(ar)) {
    return Error{"packet shorter than a DNS header"};
  }
  // The counts are not trusted for allocation: each entry is read before it is stored.
  for (unsigned i = 0; i < qd; ++i) {
    Question q;
    if (!in.question(q)) return Error{"malformed question"};
    m.questions.push_back(std::move(q));
  }
  const std::pair<std::vector<Record>*, unsigned> sections[] = {
      {&m.answers, an}, {&m.authorities, ns}, {&m.additionals, ar}};
  for (const auto& [section, count] : sections) {
    for (unsigned i = 0; i < count; ++i) {
      Record r;
      if (!in.record(r)) return Error{"malformed resource record"};
      section->push_back(std::move(r));
    }
  }
  return m;
}

}  // namespace quorvane::mdns

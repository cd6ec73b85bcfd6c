/*
 * Encodes DNS messages for the mDNS responder into wire bytes, and compares names and record data
 * without regard to ASCII case. encode runs one Writer per message. The Writer writes the
 * twelve-byte header, the questions, then the answers, authorities and additionals, and compresses
 * repeated name suffixes with pointers to earlier offsets. Checks on counts, label and name
 * lengths, TXT strings and record data lengths turn oversize input into an error text instead of
 * malformed bytes.
 */
#include "core/discovery/mdns/dns_message.hpp"

#include <fmt/format.h>

#include <map>

namespace quorvane::mdns {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_label_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

class Writer {
 public:
  Result<void> message(const Message& m) {
    // Each count is a 16-bit header field.
    if (m.questions.size() > 0xFFFF || m.answers.size() > 0xFFFF || m.authorities.size() > 0xFFFF ||
        m.additionals.size() > 0xFFFF) {
      return Error{"too many entries for one message"};
    }
    u16(m.id);
    u16(m.flags);
    u16(static_cast<std::uint16_t>(m.questions.size()));
    u16(static_cast<std::uint16_t>(m.answers.size()));
    u16(static_cast<std::uint16_t>(m.authorities.size()));
    u16(static_cast<std::uint16_t>(m.additionals.size()));
    for (const Question& q : m.questions) {
      if (auto r = name(q.name, true); !r) return r;
      u16(q.type);
      // The top bit of a question's class carries the unicast-response request, so the class keeps
      // only its low 15 bits.
      u16(static_cast<std::uint16_t>((q.klass & 0x7FFF) | (q.unicast_response ? 0x8000 : 0)));
    }
    for (const auto* section : {&m.answers, &m.authorities, &m.additionals}) {
      for (const Record& rec : *section) {
        if (auto r = record(rec); !r) return r;
      }
    }
    return {};
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }

  Result<void> name(const Name& n, bool compress) {
    if (wire_length(n) > kMaxNameBytes) return Error{fmt::format("name '{}' is too long", dotted(n))};
    for (std::size_t i = 0; i < n.labels.size(); ++i) {
      const std::string& label = n.labels[i];
      if (label.empty() || label.size() > kMaxLabelBytes) {
        return Error{fmt::format("label '{}' is not 1 to 63 bytes long", label)};
      }
      std::string key = suffix_key(n, i);
      if (compress) {
        // A known suffix ends the name with a two-byte pointer whose top two bits are set. No zero
        // byte follows, since the pointer ends the name. Keys are exact bytes, so "Local" and
        // "local" are not shared.
        if (auto it = offsets_.find(key); it != offsets_.end()) {
          u16(static_cast<std::uint16_t>(0xC000 | it->second));
          return {};
        }
      }
      // A pointer holds 14 bits of offset, so only suffixes starting below 0x4000 are remembered.
      // Suffixes are recorded even when compress is false, so later names may still point into an
      // SRV target.
      if (out_.size() < 0x4000) offsets_.emplace(std::move(key), static_cast<std::uint16_t>(out_.size()));
      u8(static_cast<std::uint8_t>(label.size()));
      out_.insert(out_.end(), label.begin(), label.end());
    }
    u8(0);
    return {};
  }

  // Length-prefixed labels keep ("a.b", "c") apart from ("a", "b.c").
  static std::string suffix_key(const Name& n, std::size_t from) {
    std::string key;
    for (std::size_t i = from; i < n.labels.size(); ++i) {
      key.push_back(static_cast<char>(n.labels[i].size()));
      key += n.labels[i];
    }
    return key;
  }

  Result<void> record(const Record& rec) {
    if (auto r = name(rec.name, true); !r) return r;
    u16(rec.type);
    // In records, the top bit of the class is the mDNS cache-flush flag.
    u16(static_cast<std::uint16_t>((rec.klass & 0x7FFF) | (rec.cache_flush ? 0x8000 : 0)));
    u32(rec.ttl);
    const std::size_t length_at = out_.size();
    // Placeholder for the data length, filled in below once the data is written. Because the data
    // may hold a compressed name, its length is known only afterwards.
    u16(0);
    if (auto r = std::visit([this](const auto& d) { return data(d); }, rec.data); !r) return r;
    const std::size_t length = out_.size() - length_at - 2;
    if (length > 0xFFFF) return Error{"record data is too long"};
    out_[length_at] = static_cast<std::uint8_t>(length >> 8);
    out_[length_at + 1] = static_cast<std::uint8_t>(length);
    return {};
  }

  Result<void> data(const RawData& d) {
    out_.insert(out_.end(), d.bytes.begin(), d.bytes.end());
    return {};
  }
  Result<void> data(const Ipv4& a) {
    out_.insert(out_.end(), a.begin(), a.end());
    return {};
  }
  Result<void> data(const Name& target) { return name(target, true); }
  Result<void> data(const SrvData& srv) {
    u16(srv.priority);
    u16(srv.weight);
    u16(srv.port);
    // Unicast DNS forbids compressing the SRV target; legacy resolvers read our replies too.
    return name(srv.target, false);
  }
  Result<void> data(const TxtData& txt) {
    for (const std::string& s : txt.strings) {
      if (s.size() > kMaxTxtStringBytes) return Error{fmt::format("TXT entry '{}' is longer than 255 bytes", s)};
      u8(static_cast<std::uint8_t>(s.size()));
      out_.insert(out_.end(), s.begin(), s.end());
    }
    return {};
  }

  std::vector<std::uint8_t> out_;
  std::map<std::string, std::uint16_t> offsets_;
};

bool same_data_ascii_case(const RData& a, const RData& b) {
  if (a.index() != b.index()) return false;
  if (const auto* n = std::get_if<Name>(&a)) return same_name_ascii_case(*n, std::get<Name>(b));
  if (const auto* s = std::get_if<SrvData>(&a)) {
    const auto& t = std::get<SrvData>(b);
    return s->priority == t.priority && s->weight == t.weight && s->port == t.port &&
           same_name_ascii_case(s->target, t.target);
  }
  // Other data, such as raw bytes, IPv4 addresses and TXT strings, must match byte for byte.
  return a == b;
}

}  // namespace

bool same_name_ascii_case(const Name& a, const Name& b) {
  if (a.labels.size() != b.labels.size()) return false;
  for (std::size_t i = 0; i < a.labels.size(); ++i) {
    if (!same_label_ascii_case(a.labels[i], b.labels[i])) return false;
  }
  return true;
}

Result<Name> name_from_dotted(std::string_view text) {
  // One trailing dot is optional: "x.local." and "x.local" both give the labels x and local. An
  // empty text, a leading dot or ".." fails on an empty label.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  Name name;
  while (true) {
    const std::size_t dot = text.find('.');
    std::string_view label = text.substr(0, dot);
    if (label.empty()) return Error{"a name has an empty label"};
    if (label.size() > kMaxLabelBytes) {
      return Error{fmt::format("label '{}' is longer than 63 bytes", label)};
    }
    name.labels.emplace_back(label);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Each label costs its length byte plus its bytes, and the root adds one: "x.local" is 1 + 2 + 6
  // = 9 bytes.
  if (wire_length(name) > kMaxNameBytes) return Error{"a name is longer than 255 bytes"};
  return name;
}

std::string dotted(const Name& name) {
  std::string text;
  for (const std::string& label : name.labels) {
    text += label;
    text += '.';
  }
  // A name with no labels is the root, written "."; any other name ends in a dot.
  return text.empty() ? "." : text;
}

std::size_t wire_length(const Name& name) {
  std::size_t length = 1;
  for (const std::string& label : name.labels) length += 1 + label.size();
  return length;
}

bool same_record_data(const Record& a, const Record& b) {
  return a.type == b.type && a.klass == b.klass && same_name_ascii_case(a.name, b.name) &&
         same_data_ascii_case(a.data, b.data);
}

Result<std::vector<std::uint8_t>> encode(const Message& message) {
  Writer writer;
  // Error texts are passed on unchanged; on success the writer's buffer is moved out.
  if (auto r = writer.message(message); !r) return Error{r.error()};
  return writer.take();
}

}  // namespace quorvane::mdns

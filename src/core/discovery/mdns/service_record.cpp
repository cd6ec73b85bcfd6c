/*
 * Builds and checks the records for one DNS-SD service. make_service_record turns the caller's
 * strings into a ServiceRecord: the service type and host name go through name_from_dotted, the
 * instance becomes one label placed before the type's labels, the address goes through parse_ipv4,
 * and each TXT pair becomes "key=value". service_records then turns that record into the PTR, SRV,
 * TXT and A records for replies and announcements, and is_shared tells which of those records are
 * shared.
 */
#include "core/discovery/mdns/service_record.hpp"

#include <fmt/format.h>

namespace quorvane::mdns {

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 out{};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    // Up to four digits are read so that a fourth digit marks the part as too long. For example,
    // "1234" stops with digits 4 and is refused below, and value stays far from overflowing.
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    // Refuses a missing part, a value over 255 such as "256", and a leading zero such as "01"; a
    // lone "0" passes because digits is 1.
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0')) return std::nullopt;
    out[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return out;
}

Result<ServiceRecord> make_service_record(std::string_view service_type, std::string_view instance,
                                          std::string_view host_name, std::string_view address,
                                          std::uint16_t port,
                                          const std::vector<std::pair<std::string, std::string>>& txt) {
  ServiceRecord s;
  auto type = name_from_dotted(service_type);
  if (!type) return Error{fmt::format("service type '{}': {}", service_type, type.error())};
  s.service_type_ = std::move(*type);
  // The instance name is one label whatever it holds (dots and spaces included).
  if (instance.empty()) return Error{"the instance name is empty"};
  if (instance.size() > kMaxLabelBytes) {
    return Error{fmt::format("instance name '{}' is longer than 63 bytes", instance)};
  }
  // The instance label comes first and the type's labels follow, so instance_ holds the full
  // service name.
  s.instance_.labels.emplace_back(instance);
  s.instance_.labels.insert(s.instance_.labels.end(), s.service_type_.labels.begin(), s.service_type_.labels.end());
  // The check is on the combined name because each part can fit alone while their sum exceeds the
  // limit.
  if (wire_length(s.instance_) > kMaxNameBytes) return Error{"the full service name is longer than 255 bytes"};
  s.fullname_ = fmt::format("{}.{}", instance, dotted(s.service_type_));

  auto host = name_from_dotted(host_name);
  if (!host) return Error{fmt::format("host name '{}': {}", host_name, host.error())};
  s.host_ = std::move(*host);

  // An empty address leaves address_ unset, so A records then come only from automatic addresses,
  // or there are none.
  if (!address.empty()) {
    s.address_ = parse_ipv4(address);
    if (!s.address_) return Error{fmt::format("'{}' is not an IPv4 address", address)};
  }
  s.port_ = port;

  for (const auto& [key, value] : txt) {
    if (key.empty() || key.find('=') != std::string::npos) {
      return Error{fmt::format("TXT key '{}' is empty or holds '='", key)};
    }
    // The limit applies to the joined entry: a 250-byte key with a 10-byte value fails. An empty
    // value gives "key=".
    std::string entry = key + "=" + value;
    if (entry.size() > kMaxTxtStringBytes) {
      return Error{fmt::format("TXT entry '{}' is longer than 255 bytes", entry)};
    }
    s.txt_.push_back(std::move(entry));
  }
  return s;
}

std::vector<Record> service_records(const ServiceRecord& s, std::span<const Ipv4> interface_addresses) {
  static const Name kEnumeration{{"_services", "_dns-sd", "_udp", "local"}};
  std::vector<Record> out;
  // The first PTR points the service type at this instance; the second lists the type itself under
  // the enumeration name.
  out.push_back({s.service_type(), kTypePtr, kClassIn, false, kOtherRecordTtl, s.instance()});
  out.push_back({kEnumeration, kTypePtr, kClassIn, false, kOtherRecordTtl, s.service_type()});
  out.push_back({s.instance(), kTypeSrv, kClassIn, true, kHostRecordTtl, SrvData{0, 0, s.port(), s.host()}});
  // TXT needs at least one string (RFC 6763 section 6.1); an empty one means "no entries".
  TxtData txt{s.txt().empty() ? std::vector<std::string>{""} : s.txt()};
  out.push_back({s.instance(), kTypeTxt, kClassIn, true, kOtherRecordTtl, std::move(txt)});
  // The host label is normally the machine's own name, which the system's responder may
  // publish too (with more addresses): no cache-flush bit, so that neither set of
  // addresses flushes the other from caches.
  auto add_a = [&](const Ipv4& a) { out.push_back({s.host(), kTypeA, kClassIn, false, kHostRecordTtl, a}); };
  // A fixed address takes precedence over automatic addresses; with neither, no A record is
  // emitted.
  if (s.address()) {
    add_a(*s.address());
  } else if (s.automatic_addresses()) {
    for (const Ipv4& a : interface_addresses) add_a(a);
  }
  return out;
}

// Only PTR counts as shared. SRV, TXT and A do not, even though the A records carry no cache-flush
// bit.
bool is_shared(const Record& record) { return record.type == kTypePtr; }

}  // namespace quorvane::mdns

#pragma once
// A DNS-SD service as the responder publishes it (RFC 6763): the PTR records that let
// browsers find it, SRV and TXT under its full name, and the host's A records.

#include "base/result.hpp"
#include "core/discovery/mdns/dns_message.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::mdns {

// RFC 6762 section 10: records that carry a host name or address live two minutes,
// the others 75 minutes.
inline constexpr std::uint32_t kHostRecordTtl = 120;
inline constexpr std::uint32_t kOtherRecordTtl = 4500;
// A legacy (one-shot) resolver must not cache the answers longer than this.
inline constexpr std::uint32_t kLegacyUnicastMaxTtl = 10;

class ServiceRecord {
 public:
  const std::string& fullname() const { return fullname_; }
  const Name& service_type() const { return service_type_; }
  const Name& instance() const { return instance_; }  // the full name's labels
  const Name& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  const std::optional<Ipv4>& address() const { return address_; }
  const std::vector<std::string>& txt() const { return txt_; }

  // With automatic addresses the A records carry the addresses of the interface that a
  // reply goes out on, found afresh each time, instead of a fixed address.
  void use_automatic_addresses() { automatic_addresses_ = true; }
  bool automatic_addresses() const { return automatic_addresses_; }

 private:
  friend Result<ServiceRecord> make_service_record(std::string_view, std::string_view, std::string_view,
                                                   std::string_view, std::uint16_t,
                                                   const std::vector<std::pair<std::string, std::string>>&);
  std::string fullname_;
  Name service_type_;
  Name instance_;
  Name host_;
  std::uint16_t port_ = 0;
  std::optional<Ipv4> address_;
  bool automatic_addresses_ = false;
  std::vector<std::string> txt_;  // "key=value", in the caller's order
};

// Refuses what DNS cannot carry: an instance name that is empty or longer than one
// label (63 bytes), a host name or service type with an empty or over-long label, a TXT
// entry longer than 255 bytes or with an empty key or a key holding "=", an address
// that is neither empty nor dotted-decimal IPv4.
Result<ServiceRecord> make_service_record(std::string_view service_type, std::string_view instance,
                                          std::string_view host_name, std::string_view address,
                                          std::uint16_t port,
                                          const std::vector<std::pair<std::string, std::string>>& txt);

// Dotted-decimal IPv4 ("10.0.0.1"): four decimal parts of 0-255, no leading zeros.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// The service's records for a reply or announcement that goes out on an interface with
// these addresses (used only with automatic addresses). Order: the service-type PTR,
// the DNS-SD enumeration PTR, SRV, TXT, then one A record per address.
std::vector<Record> service_records(const ServiceRecord& service, std::span<const Ipv4> interface_addresses);

// Shared records (PTR) may be answered by many responders at once; the others are
// this responder's alone.
bool is_shared(const Record& record);

}  // namespace quorvane::mdns

#pragma once
// The machine's IPv4 interfaces that can carry multicast DNS. Platform code lists them
// (getifaddrs on Linux, GetAdaptersAddresses on Windows); the rest is portable.

#include "core/discovery/mdns/dns_message.hpp"

#include <string>
#include <vector>

namespace quorvane::mdns {

struct Ipv4Net {
  Ipv4 address{};
  Ipv4 netmask{};
  bool operator==(const Ipv4Net&) const = default;
};

struct Link {
  unsigned index = 0;  // the system's interface index
  std::string name;
  std::vector<Ipv4Net> addresses;  // never empty; the first one sends multicast
  bool operator==(const Link&) const = default;
};

// Interfaces that are up, multicast-capable, not loopback and have an IPv4 address.
// An empty list when the system cannot tell. Called on the responder's thread.
std::vector<Link> list_multicast_links();

bool in_subnet(const Ipv4Net& net, const Ipv4& address);

// Appends the address to the link of that index, or starts a new link.
void add_link_address(std::vector<Link>& links, unsigned index, std::string name, Ipv4Net net);

}  // namespace quorvane::mdns

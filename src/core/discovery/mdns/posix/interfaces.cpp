/*
 * Builds the link list from getifaddrs. It keeps IPv4 entries with a netmask on interfaces that
 * are up, multicast-capable and not loopback, and groups them by interface index through
 * add_link_address.
 */
#include "core/discovery/mdns/interfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace quorvane::mdns {
namespace {

Ipv4 to_ipv4(const sockaddr* sa) {
  Ipv4 out{};
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  // sin_addr is stored in network order, so the first byte copied is the first octet.
  std::memcpy(out.data(), &in->sin_addr, 4);
  return out;
}

}  // namespace

std::vector<Link> list_multicast_links() {
  std::vector<Link> links;
  ifaddrs* list = nullptr;
  // A failed getifaddrs yields an empty list, so the engine's next rescan leaves every link it had
  // joined.
  if (getifaddrs(&list) != 0) return links;
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET || ifa->ifa_netmask == nullptr) continue;
    const unsigned flags = ifa->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    const unsigned index = if_nametoindex(ifa->ifa_name);
    if (index == 0) continue;
    add_link_address(links, index, ifa->ifa_name, {to_ipv4(ifa->ifa_addr), to_ipv4(ifa->ifa_netmask)});
  }
  freeifaddrs(list);
  return links;
}

}  // namespace quorvane::mdns

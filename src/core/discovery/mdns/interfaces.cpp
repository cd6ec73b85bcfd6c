/*
 * Portable helpers for the interface list: a subnet test, and the merge that groups addresses
 * under one link per interface index.
 */
#include "core/discovery/mdns/interfaces.hpp"

#include <algorithm>

namespace quorvane::mdns {

bool in_subnet(const Ipv4Net& net, const Ipv4& address) {
  for (std::size_t i = 0; i < 4; ++i) {
    if ((net.address[i] & net.netmask[i]) != (address[i] & net.netmask[i])) return false;
  }
  return true;
}

void add_link_address(std::vector<Link>& links, unsigned index, std::string name, Ipv4Net net) {
  auto it = std::find_if(links.begin(), links.end(), [&](const Link& l) { return l.index == index; });
  if (it == links.end()) {
    links.push_back({index, std::move(name), {net}});
  } else if (std::find(it->addresses.begin(), it->addresses.end(), net) == it->addresses.end()) {
    it->addresses.push_back(net);
  }
}

}  // namespace quorvane::mdns

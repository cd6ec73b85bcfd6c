/*
 * Lists the IPv4 addresses of Windows interfaces that are up, are not loopback and can carry
 * multicast, each with its subnet mask. It queries GetAdaptersAddresses and hands each address to
 * add_link_address under the interface index and adapter name. When the query fails, the result is
 * an empty list.
 */
#include "core/discovery/mdns/interfaces.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvane::mdns {
namespace {

// Builds the mask one byte at a time from the prefix length. For 20, byte 2 gets 4 bits, and 0xFF
// << 4 truncated to a byte is 0xF0, giving 255.255.240.0.
Ipv4 mask_of(unsigned prefix_length) {
  Ipv4 mask{};
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned bits = prefix_length > 8 * i ? std::min(8u, prefix_length - 8 * i) : 0;
    mask[i] = static_cast<std::uint8_t>(bits == 0 ? 0 : 0xFF << (8 - bits));
  }
  return mask;
}

}  // namespace

std::vector<Link> list_multicast_links() {
  std::vector<Link> links;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  // rc starts as an overflow so that the loop runs at least once. On overflow the call writes the
  // needed size into size, and the next attempt resizes the buffer to it.
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the two calls; a few tries settle it.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // After four overflows or any other error code, the list stays empty.
  if (rc != NO_ERROR) return links;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (a->Flags & IP_ADAPTER_NO_MULTICAST) continue;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      Ipv4 address{};
      std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
      add_link_address(links, a->IfIndex, a->AdapterName ? a->AdapterName : "", {address, mask_of(u->OnLinkPrefixLength)});
    }
  }
  return links;
}

}  // namespace quorvane::mdns

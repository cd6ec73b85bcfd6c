#pragma once
// The two facts about this PC that phones see: its name and its LAN address. Both look
// again on every call (a changed network or name shows at once) and may be called from
// any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// The server's port range: the first free one is bound.
inline constexpr std::uint16_t kFirstPort = 8765;
inline constexpr std::uint16_t kLastPort = 8785;

// COMPUTERNAME, else HOSTNAME, used unchanged (on Linux, where neither is set, the system's
// host name); "PC" when that gives no non-empty text.
std::string pc_name();

// The local IPv4 address of the route to the internet (no packet is sent), or none for
// no route, an unspecified or a loopback address.
std::optional<std::string> lan_ip();

// "<LAN address or 0.0.0.0>:<port>".
std::string status_address(std::uint16_t port);

}  // namespace quorvane

#pragma once
// The agent's discovery advert: while the server runs, phones on the local network find
// it by multicast DNS as a "_quorvane._tcp.local." service named after the PC, with the
// listening port and three TXT entries.

#include "base/result.hpp"
#include "core/discovery/mdns/responder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr std::string_view kAdvertServiceType = "_quorvane._tcp.local.";

// A live advert. Dropping it withdraws it (`withdraw_advert`) without waiting for the
// responder. Server start stores it in the agent state; stop drops it.
class Advertiser {
 public:
  Advertiser(std::string fullname, mdns::Responder daemon);
  Advertiser(Advertiser&& other) noexcept = default;
  Advertiser& operator=(Advertiser&& other) noexcept;  // withdraws the advert it held
  Advertiser(const Advertiser&) = delete;
  Advertiser& operator=(const Advertiser&) = delete;
  ~Advertiser();

  // The instance name, a dot and the service type.
  const std::string& fullname() const { return fullname_; }
  // The responder that holds the registration.
  const mdns::Responder& daemon() const { return daemon_; }

 private:
  friend void withdraw_advert(Advertiser advertiser);
  void withdraw() noexcept;

  std::string fullname_;
  mdns::Responder daemon_;
};

// Starts a responder and registers the service: instance `pc_name` (unchanged), host
// "<label>.local." (`host_label_for`), the LAN address or, when there is none, the
// responder's automatic addresses, the port, and the TXT entries deviceName,
// agentVersion and agentMinVersion in that order. Runs on the calling thread; the
// network work happens on the responder's own thread. Errors: "mDNS daemon: …",
// "mDNS service info: …" (including a PC name or host label too long for one DNS
// label), "mDNS register: …".
Result<Advertiser> advertise(std::string_view pc_name, std::optional<std::string> lan_ip, std::uint16_t port,
                             int agent_version, int agent_min_version);

// Asks the responder to unregister the service and to shut down, without waiting for
// either, and logs the withdrawal. What dropping an Advertiser does.
void withdraw_advert(Advertiser advertiser);

// One output character per input character (UTF-8 decoded): A-Z lower-cased, a-z and
// 0-9 kept, everything else "-". Runs are not merged and the length is not limited.
std::string sanitize_host_label(std::string_view text);

// The advert's host label: `sanitize_host_label` of the PC name without leading or
// trailing "-", or "quorvane-agent" when nothing is left.
std::string host_label_for(std::string_view pc_name);

}  // namespace quorvane

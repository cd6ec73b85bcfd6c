// Any bytes as a received multicast-DNS packet: the parser must refuse or accept without
// reading outside the buffer, looping or crashing; whatever it accepts must encode again
// and parse back to the same message, and planning replies to it must be safe.
#include "core/discovery/mdns/dns_message.hpp"
#include "core/discovery/mdns/reply.hpp"

#include <cstdlib>
#include <span>
#include <vector>

using namespace quorvane::mdns;

namespace {

const std::vector<ServiceRecord>& services() {
  static const std::vector<ServiceRecord> list = [] {
    std::vector<ServiceRecord> out;
    auto fixed = make_service_record("_quorvane._tcp.local.", "Jörg's PC", "j-rg-s-pc.local.", "10.0.0.5", 8765,
                                     {{"deviceName", "Jörg's PC"}, {"agentVersion", "1"}});
    auto automatic = make_service_record("_quorvane._tcp.local.", "PC", "pc.local.", "", 8766, {});
    if (!fixed || !automatic) std::abort();
    automatic->use_automatic_addresses();
    out.push_back(std::move(*fixed));
    out.push_back(std::move(*automatic));
    return out;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = parse(std::span<const std::uint8_t>(data, size));
  if (!message) return 0;
  auto bytes = encode(*message);
  if (!bytes) std::abort();
  auto again = parse(*bytes);
  if (!again || !(*again == *message)) std::abort();
  const Ipv4 here{10, 0, 0, 9};
  for (bool legacy : {false, true}) {
    if (auto plan = plan_reply(*message, services(), {&here, 1}, legacy)) {
      if (!encode(plan->message)) std::abort();
    }
  }
  return 0;
}

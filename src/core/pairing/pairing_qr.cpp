/*
 * Builds the pairing QR that the page command returns: it checks that the agent runs and that a
 * LAN address is known, issues a fresh one-time token into the locked slot, renders the link text
 * as a PNG and returns it Base64-encoded with the address. Cancelling withdraws the token again.
 */
#include "core/pairing/pairing_qr.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/host_identity.hpp"
#include "text/base64.hpp"

namespace quorvane {

void to_json(nlohmann::ordered_json& json, const PairingQr& qr) {
  json = nlohmann::ordered_json{
      {"qrPngBase64", qr.qr_png_base64}, {"address", qr.address}, {"ttlSecs", qr.ttl_secs}};
}

std::string pairing_qr_text(std::string_view lan, std::uint16_t port, std::string_view token) {
  return fmt::format("quorvane://pair?host={}&port={}&token={}", lan, port, token);
}

Result<PairingQr> issue_pairing_qr(bool running, std::optional<std::string> lan_ip,
                                   std::uint16_t bound_port, Guarded<PairingTokenSlot>& slot) {
  if (!running) return Error{"Start the agent before showing a pairing QR."};
  if (!lan_ip) return Error{"Could not determine this PC's LAN IP."};
  // The server stopped between the running check and the port read: name the first port.
  const std::uint16_t port = bound_port == 0 ? kFirstPort : bound_port;

  // The lock lives only inside the lambda, so it is released before the slower image drawing
  // starts.
  Result<IssuedPairingToken> issued = [&] {
    auto locked = slot.lock();
    return issue_pairing_token(*locked);
  }();
  if (!issued) return Error{issued.error()};

  auto png = pairing_qr_png(pairing_qr_text(*lan_ip, port, issued->token));
  if (!png) return Error{png.error()};
  return PairingQr{text::base64_encode(*png), fmt::format("{}:{}", *lan_ip, port), issued->ttl_secs};
}

void cancel_pairing_qr(Guarded<PairingTokenSlot>& slot) {
  auto locked = slot.lock();
  // Only the token goes; the used flag is left as it is, and consume refuses any slot without a
  // token.
  locked->token.reset();
}

}  // namespace quorvane

#pragma once
// The pairing QR code that the window shows: a one-time token with the PC's LAN address
// and port, encoded as a QR symbol (level M), drawn at 8 pixels per module with a 4-module
// white margin, and written as an 8-bit grayscale PNG in Base64. Runs on the main thread
// (a page command); it takes the slot's lock only around issuing the token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "core/pairing/pairing_token.hpp"

namespace quorvane {

struct PairingQr {
  std::string qr_png_base64;
  std::string address;  // "{lan}:{port}", the same two values the QR text holds
  std::uint32_t ttl_secs = kPairingTokenTtlSecs;
};

// {"qrPngBase64":…,"address":…,"ttlSecs":60} in that order.
void to_json(nlohmann::ordered_json& json, const PairingQr& qr);

// "quorvane://pair?host={lan}&port={port}&token={token}", the address as given (no
// brackets, no percent-encoding).
std::string pairing_qr_text(std::string_view lan, std::uint16_t port, std::string_view token);

// The PNG file of the text's QR symbol. Errors: "QR encode: {}", "PNG header: {}",
// "PNG data: {}", each with the encoder's own text.
Result<std::vector<std::uint8_t>> pairing_qr_png(std::string_view text);

// The page command's body. Its caller reads, in this order, whether a server runs (under
// the shutdown sender's lock, released before this call), the LAN address and the bound
// port (0 when stopped, which reads as 8765). Fails, leaving the slot untouched, with
// "Start the agent before showing a pairing QR." or "Could not determine this PC's LAN IP.";
// once the token is issued it stays in the slot even if drawing the image fails.
Result<PairingQr> issue_pairing_qr(bool running, std::optional<std::string> lan_ip,
                                   std::uint16_t bound_port, Guarded<PairingTokenSlot>& slot);

// Withdraws the token (used or not); stopping the agent does the same.
void cancel_pairing_qr(Guarded<PairingTokenSlot>& slot);

}  // namespace quorvane

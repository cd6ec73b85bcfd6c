/*
 * Draws 32 random bytes as 64 lowercase hex characters, and keeps the single pairing token in a
 * slot. Issuing replaces any earlier token and clears its used flag; consuming accepts a matching
 * token once, within its time to live. The overloads without a time read the steady clock, while
 * the others take the time as given.
 */
#include "core/pairing/pairing_token.hpp"

#include <array>

#include "core/platform_io.hpp"
#include "core/pairing/secret_compare.hpp"

namespace quorvane {

Result<std::string> random_hex_64() {
  std::array<unsigned char, 32> bytes{};
  if (!platform::fill_random(bytes)) return Error{"OS RNG must be available"};
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0xA3 becomes "a3".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

Result<IssuedPairingToken> issue_pairing_token(PairingTokenSlot& slot) {
  return issue_pairing_token(slot, std::chrono::steady_clock::now());
}

Result<IssuedPairingToken> issue_pairing_token(PairingTokenSlot& slot,
                                               std::chrono::steady_clock::time_point now) {
  auto token = random_hex_64();
  if (!token) return Error{token.error()};
  slot = PairingTokenSlot{*token, now, false};
  return IssuedPairingToken{std::move(*token), kPairingTokenTtlSecs};
}

bool consume_pairing_token(PairingTokenSlot& slot, std::string_view candidate) {
  return consume_pairing_token(slot, candidate, std::chrono::steady_clock::now());
}

bool consume_pairing_token(PairingTokenSlot& slot, std::string_view candidate,
                           std::chrono::steady_clock::time_point now) {
  if (!slot.token || slot.used) return false;
  if (!constant_time_equals(candidate, *slot.token)) return false;
  // Whole seconds, fraction dropped: 59.9 s still counts as 59, 60.0 s is too old.
  auto age = std::chrono::duration_cast<std::chrono::seconds>(now - slot.issued_at);
  // A time earlier than the issue time, which can only come through the time-taking overload,
  // counts as age zero.
  if (age.count() < 0) age = std::chrono::seconds{0};
  if (age.count() >= static_cast<long long>(kPairingTokenTtlSecs)) return false;
  // Marked used, so a second handshake with the same token is refused even before it expires.
  slot.used = true;
  return true;
}

}  // namespace quorvane
